// Totals the JUnit XML reports of every suite: prints one line per report and returns the sums.
// Usage: node scripts/junit-totals.mjs report.xml… → "passed failed skipped" on the last line.
import { existsSync, readFileSync } from 'node:fs';

let passed = 0;
let failed = 0;
let skipped = 0;
for (const file of process.argv.slice(2)) {
  if (!existsSync(file)) continue;
  const xml = readFileSync(file, 'utf8');
  let p = 0;
  let f = 0;
  let s = 0;
  // Each <testcase …/> or <testcase …>…</testcase>; a failure/error child fails it, skipped skips it.
  for (const match of xml.matchAll(/<testcase\b[^>]*?(?:\/>|>([\s\S]*?)<\/testcase>)/g)) {
    const body = match[1] ?? '';
    if (/<(failure|error)\b/.test(body)) f += 1;
    else if (/<skipped\b/.test(body) || /status="(notrun|disabled)"/.test(match[0])) s += 1;
    else p += 1;
  }
  console.error(`  ${file}: ${p} passed, ${f} failed${s ? `, ${s} skipped` : ''}`);
  passed += p;
  failed += f;
  skipped += s;
}
console.log(`${passed} ${failed} ${skipped}`);
