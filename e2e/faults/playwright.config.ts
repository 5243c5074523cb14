import { defineConfig } from '@playwright/test';
import base from '../../playwright.config';

// The browser suite of the fault tests: the built client against the service behind the fault proxy.
export default defineConfig({
  ...base,
  testDir: '.',
  testMatch: '*.faults.ts',
  outputDir: '../../build/e2e-results/faults',
  timeout: 60_000,
  reporter: [['list'], ['junit', { outputFile: '../../build/reports/faults.xml' }]],
  webServer: { ...base.webServer, command: 'bash e2e/faults/start.sh', cwd: '../..' },
});
