/*
 * Delivers one answer per call: whichever of resolve and reject comes first reaches the sink with
 * its outcome, and any later call is ignored.
 */
#include "shell/app.h"

namespace shell {

Responder::Responder(Sink sink) : sink_(std::move(sink)) {}

void Responder::resolve(std::string json) {
  if (answered_) return;
  answered_ = true;
  if (sink_) sink_(Outcome::resolved, std::move(json));
}

void Responder::reject(std::string json) {
  if (answered_) return;
  answered_ = true;
  if (sink_) sink_(Outcome::rejected, std::move(json));
}

}  // namespace shell
