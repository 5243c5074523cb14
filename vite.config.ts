import { sveltekit } from '@sveltejs/kit/vite';
import Icons from 'unplugin-icons/vite';
import { svelteTesting } from '@testing-library/svelte/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [sveltekit(), Icons({ compiler: 'svelte' }), svelteTesting()],
  build: { reportCompressedSize: false },
  server: { host: '127.0.0.1' },
  test: {
    environment: 'jsdom',
    include: ['client/**/*.test.ts'],
    setupFiles: ['client/test-setup.ts'],
    restoreMocks: true,
  },
});
