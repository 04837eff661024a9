import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The view harness of the browser tests, built apart from the application.
export default defineConfig({
  root: import.meta.dirname,
  base: './',
  plugins: [react()],
  logLevel: 'warn',
});
