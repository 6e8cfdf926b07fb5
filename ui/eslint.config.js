// The page's lint: the recommended rules of ESLint and typescript-eslint, with the usual
// leading underscore for a parameter an interface makes us take and we do not use.
// Formatting is Prettier's business (npm run format:check).
import js from "@eslint/js";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    rules: {
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
);
