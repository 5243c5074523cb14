import { sveltekit } from '@sveltejs/kit/vite';
import Icons from 'unplugin-icons/vite';
import { svelteTesting } from '@testing-library/svelte/vite';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import { legalDocuments } from './client/pages/legal/documents';
import { legalPdf } from './client/pages/legal/legalPdf';

// The torrent library's browser build is served as a classic script at "/vendor/webtorrent.min.js",
// copied from the installed package when the client is built rather than committed. (The dev server
// does not serve it: there the swarm stays off and tracks play from their direct addresses.)
function vendorWebTorrent(): Plugin {
  return {
    name: 'brennavox-vendor-webtorrent',
    apply: 'build',
    async generateBundle() {
      if (this.environment?.config.build.ssr) return;
      const resolved = await this.resolve('webtorrent/webtorrent.min.js', undefined, {
        skipSelf: true,
      });
      if (!resolved) this.error('webtorrent/webtorrent.min.js is not installed');
      // Other plugins may tag the id with a query; the file itself is what ships.
      const source = await this.fs.readFile(resolved.id.split('?')[0] ?? resolved.id);
      this.emitFile({ type: 'asset', fileName: 'vendor/webtorrent.min.js', source });
    },
  };
}

// The legal PDFs are printed from the same texts as the legal pages, with the contact addresses of the
// configuration being built, so the stored documents cannot drift from what the pages say.
function legalPdfs(): Plugin {
  return {
    name: 'brennavox-legal-pdfs',
    apply: 'build',
    generateBundle() {
      if (this.environment?.config.build.ssr) return;
      const support = process.env.PUBLIC_SUPPORT_EMAIL;
      const copyright = process.env.PUBLIC_COPYRIGHT_EMAIL;
      if (!support || !copyright) {
        this.error(
          'PUBLIC_SUPPORT_EMAIL and PUBLIC_COPYRIGHT_EMAIL must be set (see config/local.env)',
        );
      }
      for (const document of legalDocuments) {
        this.emitFile({
          type: 'asset',
          fileName: document.pdf.slice(1),
          source: new Uint8Array(legalPdf(document, { support, copyright })),
        });
      }
    },
  };
}

export default defineConfig({
  plugins: [
    sveltekit(),
    Icons({ compiler: 'svelte' }),
    svelteTesting(),
    vendorWebTorrent(),
    legalPdfs(),
  ],
  build: {
    reportCompressedSize: false,
    // The UI runtime as one chunk: every screen needs most of it, and one file instead of a dozen
    // small shared pieces saves their import boilerplate on the first screen.
    rollupOptions: {
      output: {
        manualChunks: (id: string) =>
          id.includes('/node_modules/svelte/src/') ? 'svelte-runtime' : undefined,
      },
    },
  },
  server: { host: '127.0.0.1' },
  test: {
    environment: 'jsdom',
    include: ['client/**/*.test.ts'],
    setupFiles: ['client/test-setup.ts'],
    restoreMocks: true,
    // A render test that takes half a second alone took over five on a machine running three whole
    // test runs at once; a test that hangs still fails.
    testTimeout: 20_000,
  },
});
