import { execSync } from 'node:child_process';
import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/**
 * The version stamp is the commit time in milliseconds, so the same commit always builds the same
 * bytes. Outside a git checkout SOURCE_DATE_EPOCH (seconds) is used, and "0" as a last resort.
 */
function versionStamp() {
  try {
    const seconds = execSync('git log -1 --format=%ct', { stdio: ['ignore', 'pipe', 'ignore'] })
      .toString()
      .trim();
    if (/^\d+$/.test(seconds)) return `${seconds}000`;
  } catch {
    // not a checkout
  }
  const epoch = process.env.SOURCE_DATE_EPOCH;
  return epoch && /^\d+$/.test(epoch) ? `${epoch}000` : '0';
}

// Where the client build goes; the reproducibility check builds a second copy elsewhere.
const clientOut = process.env.BRENNAVOX_CLIENT_OUT || 'build/client';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  compilerOptions: {},
  // Runes for our own components only: libraries in node_modules keep their own mode.
  vitePlugin: {
    dynamicCompileOptions: ({ filename }) =>
      filename.includes('node_modules') ? undefined : { runes: true },
  },
  kit: {
    adapter: adapter({
      pages: clientOut,
      assets: clientOut,
      fallback: 'index.html',
      strict: true,
    }),
    files: {
      assets: 'assets',
      lib: 'client/core',
      routes: 'client/routes',
      appTemplate: 'client/app.html',
      errorTemplate: 'client/error.html',
      hooks: {
        client: 'client/hooks.client',
        server: 'client/hooks.server',
        universal: 'client/hooks',
      },
      params: 'client/params',
    },
    alias: {
      $core: 'client/core',
      $listening: 'client/listening',
      $delivery: 'client/delivery',
      $explorer: 'client/explorer',
      $creator: 'client/creator',
      $account: 'client/account',
      $pages: 'client/pages',
    },
    env: { dir: 'config' },
    // The generated project only lists core and routes; the section folders are type-checked too.
    typescript: {
      config: (tsconfig) => {
        tsconfig.include.push('../client/**/*.ts', '../client/**/*.svelte', '../client/**/*.js');
      },
    },
    version: { name: versionStamp(), pollInterval: 0 },
    outDir: '.svelte-kit',
  },
};

export default config;
