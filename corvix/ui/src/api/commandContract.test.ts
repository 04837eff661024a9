import { describe, expect, it } from 'vitest';
import { COMMAND_CONTRACT } from './commandContract';
import { COMMAND_METHODS, WHOLE_OBJECT, type Param } from './commandMethods';
import { COMMAND_NAMES } from './commandNames';

// The command methods against the command table the native side is built from.

const contract: Record<string, { raw?: true; args: Record<string, string> }> = COMMAND_CONTRACT;

/** A key a method sends, and the value it sends by itself when it has one (a fallback, fixed value or default). */
interface Sent {
  key: string;
  ownValue?: { value: unknown };
}

function sentKeys(param: Param): Sent[] {
  if (typeof param === 'string') return [{ key: param }];
  if (param.kind === 'fallback') return [{ key: param.key, ownValue: { value: param.fallback } }];
  if (param.kind === 'fixed') return [{ key: param.key, ownValue: { value: param.value } }];
  return param.defaults.map(([key, value]) => ({ key, ownValue: { value } }));
}

/** Whether a value the method sends by itself suits the argument's type. */
function suits(value: unknown, type: string): boolean {
  const base = type.replace(/\?$/, '');
  if (value === null) return type.endsWith('?');
  if (typeof value === 'string') return base === 'string';
  if (typeof value === 'boolean') return base === 'bool';
  if (typeof value === 'number') return /^[ui]\d+$/.test(base);
  return false;
}

const methods = Object.entries(COMMAND_METHODS).map(([method, [key, params]]) => ({
  method,
  command: COMMAND_NAMES[key] as string,
  params,
}));

describe('the command methods against the command contract', () => {
  it('name only commands of the contract', () => {
    expect(Object.values(COMMAND_NAMES).filter((name) => !(name in contract))).toEqual([]);
    expect(methods.filter(({ command }) => !(command in contract)).map(({ method }) => method)).toEqual([]);
  });

  it('send only arguments of their command, with values of its types', () => {
    const problems = methods.flatMap(({ method, command, params }) =>
      params === WHOLE_OBJECT
        ? []
        : params.flatMap(sentKeys).flatMap(({ key, ownValue }) => {
            const type = contract[command].args[key];
            if (type === undefined) return [`${method}: ${command} has no argument ${key}`];
            if (ownValue && !suits(ownValue.value, type))
              return [`${method}: ${key} sends ${JSON.stringify(ownValue.value)} for ${type}`];
            return [];
          }),
    );
    expect(problems).toEqual([]);
  });

  it('send every required argument of their command', () => {
    const problems = methods.flatMap(({ method, command, params }) => {
      if (params === WHOLE_OBJECT) return [];
      const sent = new Set(params.flatMap(sentKeys).map(({ key }) => key));
      return Object.entries(contract[command].args)
        .filter(([key, type]) => !type.endsWith('?') && !sent.has(key))
        .map(([key]) => `${method}: ${command} needs ${key}`);
    });
    expect(problems).toEqual([]);
  });

  it('leave only raw commands to methods of their own', () => {
    const covered = new Set(methods.map(({ command }) => command));
    const uncovered = Object.values(COMMAND_NAMES).filter((name) => !covered.has(name));
    expect(uncovered.filter((name) => !contract[name].raw)).toEqual([]);
  });
});
