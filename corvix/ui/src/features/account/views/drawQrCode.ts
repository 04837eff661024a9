import qrcode from 'qrcode-generator';

const MODULE_PX = 6;
const QUIET_MODULES = 4;

/**
 * Draws the QR code of `content` (byte mode, level M, the smallest version that
 * fits) with a quiet zone of four modules; false when the canvas has no 2D
 * context or the content does not fit.
 */
export function drawQrCode(canvas: HTMLCanvasElement, content: string, pixelRatio: number): boolean {
  let code: ReturnType<typeof qrcode>;
  try {
    code = qrcode(0, 'M');
    code.addData(content, 'Byte');
    code.make();
  } catch {
    return false;
  }
  const context = canvas.getContext('2d');
  if (!context) return false;
  const modules = code.getModuleCount();
  const side = (modules + QUIET_MODULES * 2) * MODULE_PX;
  const ratio = pixelRatio > 0 ? pixelRatio : 1;
  canvas.width = side * ratio;
  canvas.height = side * ratio;
  canvas.style.width = `${side}px`;
  canvas.style.height = `${side}px`;
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, side, side);
  context.fillStyle = '#000000';
  for (let row = 0; row < modules; row += 1) {
    for (let col = 0; col < modules; col += 1) {
      if (!code.isDark(row, col)) continue;
      context.fillRect((col + QUIET_MODULES) * MODULE_PX, (row + QUIET_MODULES) * MODULE_PX, MODULE_PX, MODULE_PX);
    }
  }
  return true;
}
