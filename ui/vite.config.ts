import { loadEnv } from "vite";
import { defineConfig } from "vitest/config";
import preact from "@preact/preset-vite";

// The shell embeds exactly three files (the document, one stylesheet, one script), so the build
// must never split chunks, emit fonts or images, or add a preload helper.
export default defineConfig(({ mode }) => ({
  plugins: [preact()],
  // The footer's version comes from the CMake project version, which the build passes in as
  // PICTARO_VERSION; a build by hand outside CMake says "dev" instead of guessing.
  define: {
    __PICTARO_VERSION__: JSON.stringify(loadEnv(mode, ".", "PICTARO_").PICTARO_VERSION || "dev"),
  },
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    sourcemap: false,
    rolldownOptions: {
      output: {
        entryFileNames: "assets/index-[hash].js",
        chunkFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
        codeSplitting: false,
      },
    },
  },
  test: {
    include: ["test/**/*.test.ts"],
    environment: "node",
  },
}));
