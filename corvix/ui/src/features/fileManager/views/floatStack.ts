/** The column of floating cards at the window's bottom right, made on first use. */
export function floatStack(): HTMLElement {
  const existing = document.getElementById('bottom-float-stack');
  if (existing) return existing;
  const stack = document.createElement('div');
  stack.id = 'bottom-float-stack';
  document.body.append(stack);
  return stack;
}
