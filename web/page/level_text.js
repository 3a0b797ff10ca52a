// How a level reads on the page: one decimal, a sign on every positive value, never "-0.0", and
// the true peak marked as a warning near full scale and as an over above it. Pure.

export const TRUE_PEAK_WARN_DBTP = -1;

// 3 → "+3.0", -0.04 → "0.0", -23 → "-23.0"; what is not a finite number reads "–".
export function signed_level(v, digits = 1) {
  if (!Number.isFinite(v)) return '–';
  const text = v.toFixed(digits);
  if (Number(text) === 0) return (0).toFixed(digits);
  return v > 0 ? `+${text}` : text;
}

// '' below the warning level, 'warn' from it up to full scale, 'over' above full scale.
export function true_peak_class(dbtp, warn_at = TRUE_PEAK_WARN_DBTP) {
  if (!Number.isFinite(dbtp) || dbtp < warn_at) return '';
  return dbtp > 0 ? 'over' : 'warn';
}
