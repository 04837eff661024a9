// The little of node:child_process that the node-environment tests use; the
// project carries no Node type package.
declare module 'node:child_process' {
  export function execFile(
    file: string,
    args: readonly string[],
    options: { env?: Record<string, string | undefined>; timeout?: number },
    callback: (error: Error | null, stdout: string, stderr: string) => void,
  ): { stdin: { end(data: string): void } | null };
}
