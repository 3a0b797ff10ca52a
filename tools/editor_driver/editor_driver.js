// The editor driver (editor_driver.py, beside this file) for JS callers, through its command
// line: drive('new-code', 'editor-code') resolves to what it printed, or null when it answered
// that the window, word or code is not there; any other failure rejects.
import { execFile } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { tool } from '../../scripts/tools_env.js';

const CLI = path.join(path.dirname(fileURLToPath(import.meta.url)), 'editor_driver.py');
const NOT_THERE = 3;

// A driver whose captures go into the folder `shots`.
export function editor_driver(shots) {
  const python = tool('ZUZI_PYTHON');
  return (...args) => new Promise((resolve, reject) => {
    execFile(python, [CLI, '--shots', shots, ...args], { encoding: 'utf8' }, (err, stdout, stderr) => {
      if (!err) resolve(stdout.trim());
      else if (err.code === NOT_THERE) resolve(null);
      else reject(new Error(`editor_driver ${args.join(' ')}: ${stderr.trim() || err.message}`));
    });
  });
}
