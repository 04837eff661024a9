// @vitest-environment node
import { ESLint } from 'eslint';
import { beforeAll, describe, expect, it } from 'vitest';

// The import rules of eslint.config.js, run on sources that exist only here.

const OTHER_FEATURE = "Import the other feature's index.ts.";
const FEATURE = "Import the feature's index.ts.";
const SHELL = 'The shell uses the features, not the other way round.';
const PLAIN = 'logic/ is plain TypeScript: no React, no state.';
const NO_VIEWS = 'logic/ uses no views and no store.';
const SHARED = 'The shared layers use no feature.';
const MESSAGES = [OTHER_FEATURE, FEATURE, SHELL, PLAIN, NO_VIEWS, SHARED];

const uiFolder = decodeURIComponent(new URL('..', import.meta.url).pathname);
const FEATURES = Object.keys(import.meta.glob('./features/*/index.ts')).map((path) => path.split('/')[2]);

let eslint: ESLint;
beforeAll(async () => {
  eslint = new ESLint({ cwd: uiFolder });
  await eslint.lintText('', { filePath: `${uiFolder}src/warmUp.ts` });
}, 60_000);

/** The broken rules, one entry per report, for `source` placed at `file` under src/. */
async function brokenRules(file: string, source: string): Promise<string[]> {
  const [result] = await eslint.lintText(source, { filePath: `${uiFolder}src/${file}` });
  return result.messages
    .map(({ message }) => MESSAGES.find((known) => message.includes(known.replace(/\.$/, ''))) ?? message)
    .sort();
}

describe('import boundaries', () => {
  it('knows every feature folder', () => {
    expect(FEATURES).toEqual(expect.arrayContaining(['batchExec', 'rdp', 'terminal', 'workspace']));
  });

  it.each(FEATURES)('a logic file of %s that breaks every rule gets each error', async (feature) => {
    const other = FEATURES.find((candidate) => candidate !== feature)!;
    const source = [
      `import { a } from '../../${other}/logic/x';`,
      `import { b } from '../views/Probe';`,
      `import { c } from '../../../shell';`,
      `import { useState } from 'react';`,
      `export const probe = [a, b, c, useState];`,
    ].join('\n');
    expect(await brokenRules(`features/${feature}/logic/probe.ts`, source)).toEqual(
      [OTHER_FEATURE, NO_VIEWS, SHELL, PLAIN].sort(),
    );
  });

  it.each([
    ['a view reaching the store of another feature', 'features/rdp/views/Probe.tsx', `import { a } from '../../workspace/store/workspaceStore';`, [OTHER_FEATURE]],
    ['a store reaching another feature by the features folder', 'features/batchExec/store/probe.ts', `import { a } from '../../../features/terminal/store/notices';`, [OTHER_FEATURE]],
    ['a feature reaching a file beside the index of another', 'features/help/views/Probe.tsx', `import { a } from '../../terminal/helpers';`, [OTHER_FEATURE]],
    ['a feature loading a view of another on demand', 'features/settings/views/Probe.tsx', `export const load = () => import('../../terminal/views/TerminalHarness');`, [OTHER_FEATURE]],
    ['an index re-exporting the logic of another feature', 'features/hostLibrary/index.ts', `export { a } from '../workspace/logic/deviceTabs';`, [OTHER_FEATURE]],
    ['the store of a feature using the shell', 'features/rdp/store/probe.ts', `import { a } from '../../../shell/store/layoutStore';`, [SHELL]],
    ['a logic file using its own store', 'features/workspace/logic/probe.ts', `import { a } from '../store/workspaceStore';`, [NO_VIEWS]],
    ['a logic file using zustand', 'features/rdp/logic/probe.ts', `import { createStore } from 'zustand/vanilla';`, [PLAIN]],
    ['the logic of the shell using React', 'shell/logic/probe.ts', `import { useState } from 'react';`, [PLAIN]],
    ['the shell reaching the store of a feature', 'shell/views/Probe.tsx', `import { a } from '../../features/workspace/store/workspaceStore';`, [FEATURE]],
    ['the page loading a view of a feature on demand', 'probe.ts', `export const load = () => import('./features/rdp/views/RdpHudPage');`, [FEATURE]],
    ['the test helpers reaching a slice of a feature', 'testing/probe.ts', `import { a } from '../features/workspace/store/slices/tabsSlice';`, [FEATURE]],
    ['the model using a feature', 'model/probe.ts', `import { a } from '../features/workspace';`, [SHARED]],
    ['the API using the shell', 'api/probe.ts', `import { a } from '../shell/store/layoutStore';`, [SHARED]],
  ])('refuses %s', async (_case, file, source, expected) => {
    expect(await brokenRules(file, source)).toEqual(expected);
  });

  it.each([
    ['a feature using the index of another', 'features/rdp/views/Probe.tsx', `import { a } from '../../workspace';\nimport { b } from '../../terminal/index';`],
    ['a feature using its own folders', 'features/workspace/store/slices/probe.ts', `import { a } from '../../logic/deviceTabs';\nimport { b } from '../workspaceStore';`],
    ['the index of a feature loading its own view on demand', 'features/rdp/index.ts', `export const load = () => import('./views/RdpHudPage');`],
    ['a logic file using its own logic and the shared layers', 'features/terminal/logic/probe.ts', `import { a } from './broadcast';\nimport { b } from '../../../model/panes';`],
    ['the shell using the index of a feature and its own store', 'shell/views/Probe.tsx', `import { a } from '../../features/workspace';\nimport { b } from '../store/layoutStore';`],
  ])('allows %s', async (_case, file, source) => {
    expect(await brokenRules(file, `${source}\nexport const probe = 1;`)).toEqual([]);
  });
});
