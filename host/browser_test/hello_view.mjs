// Shared by the hello page's browser tests: what the hello module's view
// shows, read in the page (page functions for page.evaluate).

// Whether the module's canvas has the view's size and every pixel is
// |rgb| ([r, g, b]).
export function canvasIs({rgb, width, height}) {
  const canvas = document.querySelector("#view canvas");
  if (!canvas || canvas.width !== width || canvas.height !== height) {
    return false;
  }
  const data = canvas.getContext("2d").getImageData(0, 0, width, height).data;
  for (let i = 0; i < data.length; i += 4) {
    if (data[i] !== rgb[0] || data[i + 1] !== rgb[1] ||
        data[i + 2] !== rgb[2] || data[i + 3] !== 255) {
      return false;
    }
  }
  return true;
}

// The canvas's size and first pixel, for a timeout's message.
export function describeCanvas() {
  const canvas = document.querySelector("#view canvas");
  if (!canvas) return "no canvas";
  const pixel = canvas.getContext("2d").getImageData(0, 0, 1, 1).data;
  return `canvas ${canvas.width}x${canvas.height}, first pixel ` +
         `${Array.from(pixel).join(",")}`;
}
