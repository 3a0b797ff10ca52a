// The tool paths and browser flags of scripts/tools.env for JS, as scripts/tools.sh (the file's one
// reader) gives them: the file's values, each overridden by a non-empty environment variable of the
// same name.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const ENV_FILE = path.join(HERE, 'tools.env');
const READER = path.join(HERE, 'tools.sh');

// Every key of the file with its value, the environment's where it sets one.
export function settings(file = ENV_FILE, env = process.env) {
  const records = execFileSync('bash', [READER, file], { env }).toString('utf8').split('\0').slice(0, -1);
  return Object.fromEntries(records.map((record) => {
    const at = record.indexOf('=');
    return [record.slice(0, at), record.slice(at + 1)];
  }));
}

// The program a key names, as a path; a bare name is looked up on PATH.
export function tool(key) {
  const value = settings()[key];
  if (value.includes('/')) return value;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir || '.', value);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      if (fs.statSync(candidate).isFile()) return candidate;
    } catch { /* not in this folder */ }
  }
  throw new Error(`${key}=${value}: not found on PATH (set ${key} to its path)`);
}

// A key's value as a list of arguments, split at spaces.
export function flags(key) { return settings()[key].split(' ').filter(Boolean); }

// Options for playwright's chromium.launch: the configured Chromium, headless, with the common
// flags and `extra`. The sandbox stays on unless we run as root, where Chromium refuses it.
export function chromium_options(extra = []) {
  const root = process.getuid?.() === 0;
  return { executablePath: tool('ZUZI_CHROMIUM'), headless: true, args: [...flags('ZUZI_CHROMIUM_FLAGS'), ...extra],
    chromiumSandbox: !root };
}
