// Import boundaries of the source tree: a feature is used by others only through
// its index.ts, logic/ is plain TypeScript, the shared layers use no feature and
// the features do not use the shell.
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

const FEATURES = ['terminal', 'tabSettings', 'hostLibrary', 'settings', 'help', 'pathChooser', 'fileManager'];
const SHARED = 'src/{api,i18n,model,components}/**';

const toFeatures = { regex: '(^|/)(features|shell)(/|$)', message: 'The shared layers use no feature.' };
const toShell = { regex: '(^|/)shell(/|$)', message: 'The shell uses the features, not the other way round.' };
const toFeatureInternals = {
  regex: '(^|/)features/[A-Za-z]+/(logic|store|views)(/|$)',
  message: "Import the feature's index.ts.",
};
/** Another feature's folders, reached from inside `feature`. */
const toOtherFeatureInternals = (feature) => ({
  regex: `^(\\.\\./)+(${FEATURES.filter((other) => other !== feature).join('|')})/(logic|store|views)(/|$)`,
  message: "Import the other feature's index.ts.",
});
const fromLogic = [
  { regex: '^(react|react-dom|zustand)(/|$)', message: 'logic/ is plain TypeScript: no React, no state.' },
  { regex: '(^|/)(views|store)(/|$)', message: 'logic/ uses no views and no store.' },
];

// A later block's options replace an earlier one's, so each block lists all
// the patterns for its files.
const restrict = (files, patterns, ignores = []) => ({
  files,
  ignores,
  rules: { 'no-restricted-imports': ['error', { patterns }] },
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
