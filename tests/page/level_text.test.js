import { test } from 'node:test';
import assert from 'node:assert/strict';
import { signed_level, true_peak_class, TRUE_PEAK_WARN_DBTP } from '../../web/page/level_text.js';

test('levels read with their sign, and full scale as 0.0', () => {
  const cases = [
    [3, '+3.0'], [0.04, '0.0'], [0.05, '+0.1'], [0, '0.0'], [-0, '0.0'], [-0.04, '0.0'], [-0.06, '-0.1'],
    [-23, '-23.0'], [-23.04, '-23.0'], [12.345, '+12.3'], [NaN, '–'], [-Infinity, '–'], [Infinity, '–'],
  ];
  for (const [v, want] of cases) assert.equal(signed_level(v), want, `${v}`);
  assert.equal(signed_level(-14.25, 2), '-14.25');
});

test('the true peak warns from -1 dBTP and is an over above full scale', () => {
  assert.equal(TRUE_PEAK_WARN_DBTP, -1);
  const cases = [[-1.01, ''], [-1, 'warn'], [-0.3, 'warn'], [0, 'warn'], [0.01, 'over'], [3, 'over'], [NaN, ''], [-Infinity, '']];
  for (const [v, want] of cases) assert.equal(true_peak_class(v), want, `${v}`);
  assert.equal(true_peak_class(-2, -3), 'warn', 'a chosen warning level is honoured');
});
