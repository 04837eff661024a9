export const FLOAT_STACK_ID = 'bottom-float-stack';

/**
 * The column of background-task cards: the main layout's dock under the panes,
 * or (without that layout) a floating column at the window's bottom right.
 */
export function floatStack(): HTMLElement {
  const existing = document.getElementById(FLOAT_STACK_ID);
  if (existing) return existing;
  const stack = document.createElement('div');
  stack.id = FLOAT_STACK_ID;
  document.body.append(stack);
  return stack;
}
