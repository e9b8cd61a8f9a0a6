// The built-in origin's asset server: lookup with Brotli decompression, content typing and the
// request handler. Stateless: every request decompresses its asset anew.
#include "shell/assets.h"

#include <brotli/decode.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>

namespace shell {

namespace {

using namespace std::string_view_literals;

// Deleter so that the decoder state is destroyed on every return path of brotli_decompress.
struct DecoderFree {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
// Deleter for the strings g_utf8_make_valid allocates, freed once they are copied into the result.
struct GFree {
  void operator()(char* text) const { g_free(text); }
};

// The sizes are not stored, so the output grows until the stream ends. Anything short of a
// complete stream with no bytes after it is rejected.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> input) {
  std::unique_ptr<BrotliDecoderState, DecoderFree> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  // A decoder that cannot be created yields nullopt, the same as a corrupt stream.
  if (!decoder) return std::nullopt;

  // The first guess is four times the compressed size, at least 1024 bytes: a 100-byte asset
  // starts with 1024, a 600-byte one with 2400.
  std::vector<std::uint8_t> output(std::max<std::size_t>(input.size() * 4, 1024));
  std::size_t available_in = input.size();
  const std::uint8_t* next_in = input.data();
  std::size_t written = 0;
  for (;;) {
    std::size_t available_out = output.size() - written;
    std::uint8_t* next_out = output.data() + written;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Bytes produced so far: the space that was offered minus what the decoder left unused,
    // counted from the start of the buffer.
    written = output.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return std::nullopt;  // trailing bytes: not one clean stream
        output.resize(written);
        return output;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // Doubling keeps the number of passes logarithmic in the final size: 1024 grows to 2048,
        // then 4096, and so on.
        output.resize(output.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // all input was given: truncated
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

// g_utf8_make_valid() also replaces NUL, which is valid UTF-8, so NULs are kept by repairing the
// runs between them one at a time.
std::string make_valid_utf8(std::string_view bytes) {
  std::string result;
  result.reserve(bytes.size());
  for (;;) {
    // Each pass handles one NUL-free run; for "a\0b" the runs are "a" and "b", with the NUL copied
    // between them.
    const std::size_t nul = bytes.find('\0');
    const std::string_view run = bytes.substr(0, nul);
    if (!run.empty()) {
      const std::unique_ptr<char, GFree> valid(
          g_utf8_make_valid(run.data(), static_cast<gssize>(run.size())));
      // The repaired run contains no NUL, so reading it as a C string copies it whole.
      result += valid.get();
    }
    if (nul == std::string_view::npos) return result;
    result += '\0';
    bytes.remove_prefix(nul + 1);
  }
}

// A view over the vector's bytes with no copy; it stays valid only while the vector lives
// unchanged.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// --- content types ------------------------------------------------------------------------------

// A signature is one or two byte patterns at fixed offsets (RIFF and ISO media need the second).
struct Signature {
  std::string_view type;
  std::size_t offset;
  std::string_view magic;
  // offset2 and magic2 form the optional second pattern; an empty magic2 means sniff checks only
  // the first.
  std::size_t offset2 = 0;
  std::string_view magic2 = {};
};

// First match wins, so more specific patterns come before the general ones they overlap.
constexpr std::array kSignatures{
    Signature{"image/png", 0, "\x89PNG\r\n\x1A\n"sv},
    Signature{"image/jpeg", 0, "\xFF\xD8\xFF"sv},
    Signature{"image/gif", 0, "GIF87a"sv},
    Signature{"image/gif", 0, "GIF89a"sv},
    Signature{"image/webp", 0, "RIFF"sv, 8, "WEBP"sv},
    Signature{"audio/wav", 0, "RIFF"sv, 8, "WAVE"sv},
    Signature{"video/x-msvideo", 0, "RIFF"sv, 8, "AVI "sv},
    Signature{"image/bmp", 0, "BM"sv},
    Signature{"image/vnd.microsoft.icon", 0, "\x00\x00\x01\x00"sv},
    Signature{"image/tiff", 0, "II*\x00"sv},
    Signature{"image/tiff", 0, "MM\x00*"sv},
    Signature{"image/avif", 4, "ftypavif"sv},
    Signature{"video/mp4", 4, "ftyp"sv},
    Signature{"video/webm", 0, "\x1A\x45\xDF\xA3"sv},
    Signature{"audio/ogg", 0, "OggS"sv},
    Signature{"audio/mpeg", 0, "ID3"sv},
    Signature{"audio/flac", 0, "fLaC"sv},
    Signature{"font/woff", 0, "wOFF"sv},
    Signature{"font/woff2", 0, "wOF2"sv},
    Signature{"font/ttf", 0, "\x00\x01\x00\x00"sv},
    Signature{"font/otf", 0, "OTTO"sv},
    Signature{"application/pdf", 0, "%PDF-"sv},
    Signature{"application/zip", 0, "PK\x03\x04"sv},
    Signature{"application/gzip", 0, "\x1F\x8B"sv},
    Signature{"application/x-bzip2", 0, "BZh"sv},
    Signature{"application/x-xz", 0,
              "\xFD"
              "7zXZ\x00"sv},
    Signature{"application/x-7z-compressed", 0, "7z\xBC\xAF\x27\x1C"sv},
    Signature{"application/wasm", 0,
              "\x00"
              "asm"sv},
    Signature{"application/x-executable", 0,
              "\x7F"
              "ELF"sv},
    // An XML declaration or a shebang is only meaningful as the very first bytes.
    Signature{"text/xml", 0, "<?xml"sv},
    Signature{"application/x-sh", 0, "#!"sv},
};

// HTML openings (WHATWG MIME sniffing); each must be followed by a space or ">".
constexpr std::array kHtmlPatterns{
    "<!DOCTYPE HTML"sv,
    "<HTML"sv,
    "<HEAD"sv,
    "<SCRIPT"sv,
    "<IFRAME"sv,
    "<H1"sv,
    "<DIV"sv,
    "<FONT"sv,
    "<TABLE"sv,
    "<A"sv,
    "<STYLE"sv,
    "<TITLE"sv,
    "<B"sv,
    "<BODY"sv,
    "<BR"sv,
    "<P"sv,
    "<!--"sv,
};

// One row of the extension table; extensions are stored without the dot and compared exactly, so
// case matters.
struct ExtensionType {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array kExtensionTypes{
    ExtensionType{"css", "text/css"},
    ExtensionType{"less", "text/css"},
    ExtensionType{"sass", "text/css"},
    ExtensionType{"styl", "text/css"},
    ExtensionType{"csv", "text/csv"},
    ExtensionType{"html", "text/html"},
    ExtensionType{"ico", "image/vnd.microsoft.icon"},
    ExtensionType{"js", "text/javascript"},
    ExtensionType{"mjs", "text/javascript"},
    ExtensionType{"json", "application/json"},
    ExtensionType{"jsonld", "application/ld+json"},
    ExtensionType{"mp4", "video/mp4"},
    ExtensionType{"bin", "application/octet-stream"},
    ExtensionType{"rtf", "application/rtf"},
    ExtensionType{"svg", "image/svg+xml"},
    ExtensionType{"txt", "text/plain"},
};
// Used when no row matches, for example for a name like docs, whose whole text is compared as the
// extension.
constexpr std::string_view kFallbackType = "text/html";

// True when magic occurs exactly at offset; an offset past the end, or a pattern running past it,
// gives false rather than throwing.
bool has_at(std::string_view bytes, std::size_t offset, std::string_view magic) {
  return offset <= bytes.size() && bytes.substr(offset).starts_with(magic);
}

bool looks_like_html(std::string_view bytes) {
  // Leading whitespace is skipped first, so "\n  <html>" still counts.
  const std::size_t start = bytes.find_first_not_of("\t\n\f\r "sv);
  if (start == std::string_view::npos) return false;
  bytes.remove_prefix(start);
  return std::any_of(kHtmlPatterns.begin(), kHtmlPatterns.end(), [&](std::string_view pattern) {
    if (bytes.size() <= pattern.size()) return false;  // the terminating byte is required
    const char after = bytes[pattern.size()];
    // Case is ignored, so <Html> matches <HTML; <b> matches the <B pattern, while <br> fails it
    // and matches <BR instead.
    return (after == ' ' || after == '>') &&
           g_ascii_strncasecmp(bytes.data(), pattern.data(), pattern.size()) == 0;
  });
}

std::optional<std::string_view> sniff(std::string_view bytes) {
  // HTML is tried before the fixed signatures; nullopt means that neither matched, and the caller
  // falls back to the extension.
  if (looks_like_html(bytes)) return "text/html"sv;
  // Table order decides overlaps: a RIFF file reaches the WAVE row only after its second pattern
  // has failed the WEBP row.
  for (const Signature& signature : kSignatures) {
    if (has_at(bytes, signature.offset, signature.magic) &&
        (signature.magic2.empty() || has_at(bytes, signature.offset2, signature.magic2))) {
      return signature.type;
    }
  }
  return std::nullopt;
}

std::string_view type_by_extension(std::string_view name) {
  // The text after the last dot is the extension, so app.min.js gives js; with no dot the whole
  // name is compared.
  const std::size_t dot = name.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? name : name.substr(dot + 1);
  for (const ExtensionType& entry : kExtensionTypes) {
    if (entry.extension == extension) return entry.type;
  }
  return kFallbackType;
}

constexpr std::string_view kIndexName = "index.html";

}  // namespace

std::optional<std::vector<std::uint8_t>> find_asset(const BuiltinAssetSet& assets,
                                                    std::string_view path) {
  // Names are looked up with a leading slash, so index.html and /index.html find the same entry.
  std::string key;
  if (!path.starts_with('/')) key = "/";
  key += path;
  const auto entry =
      std::find_if(assets.entries.begin(), assets.entries.end(),
                   [&](const AssetEntry& candidate) { return candidate.path == key; });
  if (entry == assets.entries.end()) return std::nullopt;
  // A stored stream that fails to decompress is reported the same as a missing entry.
  return brotli_decompress(entry->brotli);
}

std::string percent_decode_lossy(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  // Only a percent sign followed by two hex digits is decoded: a%41b becomes aAb, while %zz and a
  // lone % are kept as written.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && g_ascii_isxdigit(text[i + 1]) &&
        g_ascii_isxdigit(text[i + 2])) {
      decoded += static_cast<char>(g_ascii_xdigit_value(text[i + 1]) * 16 +
                                   g_ascii_xdigit_value(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  // Decoded bytes may form invalid UTF-8, such as %ff; those are repaired here, while NULs from
  // %00 stay.
  return make_valid_utf8(decoded);
}

std::string content_type_for(std::string_view name, const std::vector<std::uint8_t>& bytes) {
  // An SVG is not sniffed: one that opens with an XML declaration would otherwise match text/xml
  // rather than image/svg+xml.
  if (!name.ends_with(".svg")) {
    if (const auto sniffed = sniff(as_text(bytes))) return std::string(*sniffed);
  }
  return std::string(type_by_extension(name));
}

Response serve_builtin_request(const BuiltinAssetSet& assets, std::string_view origin,
                               std::string_view url) {
  // Query and fragment are dropped first, so neither takes part in the lookup.
  url = url.substr(0, url.find_first_of("?#"));
  // A URL that does not start with origin gets an empty path, and so the index page.
  std::string_view path = url.starts_with(origin) ? url.substr(origin.size()) : std::string_view();
  // Only one trailing slash is removed: origin followed by /docs/ gives the path /docs.
  if (path.ends_with('/')) path.remove_suffix(1);
  const std::string decoded = percent_decode_lossy(path);
  // An empty name means the root; otherwise the leading slash is dropped, so /docs becomes docs.
  const std::string name = decoded.empty()            ? std::string(kIndexName)
                           : decoded.starts_with('/') ? decoded.substr(1)
                                                      : decoded;

  // Nothing but the compiled-in map is consulted, so odd names ("..", NUL) simply miss and fall
  // back to the sign-in page.
  const std::array keys{name, name + ".html", name + "/index.html", std::string(kIndexName)};
  std::optional<std::vector<std::uint8_t>> bytes;
  std::string_view served;
  // Candidates are tried in order and the first hit wins: for docs the lookups are docs,
  // docs.html, docs/index.html and then index.html.
  for (const std::string& key : keys) {
    bytes = find_asset(assets, key);
    if (bytes) {
      served = key;
      break;
    }
  }

  Response response;
  if (!bytes) {
    // Reached only when even index.html is absent or fails to decompress.
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"},
                        {"Access-Control-Allow-Origin", std::string(origin)}};
    const std::string message = "asset not found: " + name;
    response.body.assign(message.begin(), message.end());
    return response;
  }

  // The type is judged from the requested name, not the key served: docs served as docs.html is
  // sniffed, and with no sniff match it gets text/html as the fallback.
  const std::string type = content_type_for(name, *bytes);
  // Only HTML bodies are made valid UTF-8; every other asset is sent byte for byte.
  if (served.ends_with(".html")) {
    const std::string text = make_valid_utf8(as_text(*bytes));
    response.body.assign(text.begin(), text.end());
  } else {
    response.body = std::move(*bytes);
  }
  response.status = 200;
  response.headers = {{"Access-Control-Allow-Origin", std::string(origin)}, {"Content-Type", type}};
  return response;
}

}  // namespace shell
