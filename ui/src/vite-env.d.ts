/// <reference types="vite/client" />

// The program's version, put in by the build (vite.config.ts).
declare const __PICTARO_VERSION__: string;
