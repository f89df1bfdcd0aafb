import react from "@vitejs/plugin-react";
import { createLogger, defineConfig } from "vite";

// The service addresses have one source, config/service.json at the repository root, which the native
// build reads too. VOCARIA_API_BASE (a development setting) points the page at another service; the
// native side honours the same variable at run time. src/config.ts imports that file; only the override
// is passed in here.
declare const process: { env: Record<string, string | undefined> };
const apiOverride = process.env.VOCARIA_API_BASE ?? "";

// The font files are copied into dist/fonts/ after the bundle is built (scripts/build-fonts.mjs), so
// their absolute URLs in the style sheet are meant to stay as written.
const logger = createLogger("warn");
const warnOnce = logger.warnOnce.bind(logger);
logger.warnOnce = (message, options) => {
  if (message.includes("/fonts/ClashDisplay-Variable.woff") && message.includes("didn't resolve at build time")) return;
  warnOnce(message, options);
};

export default defineConfig({
  customLogger: logger,
  base: "/",
  plugins: [react()],
  define: {
    __VOCARIA_API_OVERRIDE__: JSON.stringify(apiOverride),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // One module script and one style sheet: the asset table names every file the document refers to.
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
});
