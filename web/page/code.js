// Turns what the user typed into a pairing code, or says in words why it is not one.
// Pure: never opens a connection.

// Accepts eight digits, with spaces anywhere (the plug-in shows "1234 5678").
// Returns {ok: true, code: '12345678'} or {ok: false, message}.
export function parse_pairing_code(text) {
  const compact = String(text ?? '').replace(/[\s\u00a0]+/g, '');
  if (compact === '') return { ok: false, message: 'Enter the eight-digit code shown in the plug-in window.' };
  if (!/^[0-9]+$/.test(compact)) return { ok: false, message: 'The code has only digits, like 1234 5678.' };
  if (compact.length !== 8) return { ok: false, message: `The code has eight digits; you typed ${compact.length}.` };
  if (compact[0] === '0') return { ok: false, message: 'A code never starts with 0. Check the code in the plug-in window.' };
  return { ok: true, code: compact };
}
