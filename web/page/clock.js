// Time as the page reads it. What judges or schedules by time takes a clock like this one, so
// that a test can drive it by hand; the page passes this, the browser's own.
export const real_clock = {
  now: () => performance.now(),
  set_timeout: (fn, ms) => setTimeout(fn, ms),
  clear_timeout: (id) => clearTimeout(id),
};
