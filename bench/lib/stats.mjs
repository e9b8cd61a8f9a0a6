// Order statistics and the printed table.

export function quantile(values, q) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  // Nearest rank: p99 of 2,000 samples is the 1,980th value.
  const rank = Math.min(sorted.length, Math.max(1, Math.ceil(q * sorted.length)));
  return sorted[rank - 1];
}

export function median(values) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

export function summary(values) {
  return { median: median(values), min: Math.min(...values), max: Math.max(...values), n: values.length };
}

function number(value, digits) {
  if (!Number.isFinite(value)) return 'n/a';
  return value.toFixed(digits);
}

// "median [min–max] unit" for a series, or the value alone for a single figure.
export function formatSeries(series, unit, digits = 0) {
  if (series === null || series === undefined) return '—';
  if (typeof series === 'number') return `${number(series, digits)} ${unit}`;
  if (series.n === 0) return 'n/a';
  return `${number(series.median, digits)} [${number(series.min, digits)}–${number(series.max, digits)}] ${unit}`;
}

export function ratio(a, b) {
  const x = typeof a === 'number' ? a : a?.median;
  const y = typeof b === 'number' ? b : b?.median;
  if (!Number.isFinite(x) || !Number.isFinite(y) || y === 0) return '—';
  return `${(x / y).toFixed(2)}×`;
}

export function renderTable(header, rows) {
  const widths = header.map((h, i) => Math.max(h.length, ...rows.map((r) => String(r[i]).length)));
  const line = (cells) => `| ${cells.map((c, i) => String(c).padEnd(widths[i])).join(' | ')} |`;
  return [line(header), `|${widths.map((w) => '-'.repeat(w + 2)).join('|')}|`, ...rows.map(line)].join('\n');
}
