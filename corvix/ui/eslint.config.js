// Import boundaries of the source tree: a feature is used by others only through
// its index.ts, logic/ is plain TypeScript, the shared layers use no feature and
// the features do not use the shell. Every folder under src/features/ is a feature.
import { readdirSync } from 'node:fs';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

const FEATURES = readdirSync(new URL('./src/features/', import.meta.url), { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);
const SHARED = 'src/{api,i18n,model,components}/**';

/** Anything in a feature's folder but its index. */
const INTERNALS = '/(?!index(\\.tsx?)?$)[^/]';

const toFeatures = { regex: '(^|/)(features|shell)(/|$)', message: 'The shared layers use no feature.' };
const toShell = { regex: '(^|/)shell(/|$)', message: 'The shell uses the features, not the other way round.' };
const toFeatureInternals = {
  regex: `(^|/)features/[^/]+${INTERNALS}`,
  message: "Import the feature's index.ts.",
};
/** Another feature's folders, reached from inside `feature`. */
const toOtherFeatureInternals = (feature) => ({
  regex: `^(\\./)?(\\.\\./)+(features/)?(${FEATURES.filter((other) => other !== feature).join('|')})${INTERNALS}`,
  message: "Import the other feature's index.ts.",
});
const fromLogic = [
  { regex: '^(react|react-dom|zustand)(/|$)', message: 'logic/ is plain TypeScript: no React, no state.' },
  { regex: '(^|/)(views|store)(/|$)', message: 'logic/ uses no views and no store.' },
];

/** The same pattern for an `import()`, which no-restricted-imports does not see. */
const dynamicImport = ({ regex, message }) => ({
  selector: `ImportExpression[source.value=/${regex.replaceAll('/', '\\/')}/iu]`,
  message,
});

// A later block's options replace an earlier one's, so each block lists all
// the patterns for its files.
const restrict = (files, patterns, ignores = []) => ({
  files,
  ignores,
  rules: {
    'no-restricted-imports': ['error', { patterns }],
    'no-restricted-syntax': ['error', ...patterns.map(dynamicImport)],
  },
});

export default tseslint.config(
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: { parser: tseslint.parser },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
  },
  {
    files: ['src/**/*.tsx', 'src/**/views/**/*.ts'],
    plugins: { 'react-hooks': reactHooks },
    rules: { 'react-hooks/rules-of-hooks': 'error', 'react-hooks/exhaustive-deps': 'error' },
  },
  restrict([SHARED], [toFeatures]),
  restrict(['src/**'], [toFeatureInternals], [SHARED, 'src/features/**', 'src/shell/logic/**']),
  restrict(['src/shell/logic/**'], [toFeatureInternals, ...fromLogic]),
  ...FEATURES.flatMap((feature) => [
    restrict([`src/features/${feature}/**`], [toShell, toOtherFeatureInternals(feature)], [`src/features/${feature}/logic/**`]),
    restrict([`src/features/${feature}/logic/**`], [toShell, toOtherFeatureInternals(feature), ...fromLogic]),
  ]),
);
