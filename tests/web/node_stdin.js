// Standard input and output under node, both at once and blocking, for a program that talks with
// another over pipes: this Emscripten's own reader gives up on the newer node's answer, and
// node's own writes to a pipe wait for an event loop that a blocking read holds up.
(() => {
  const fs = require('fs');
  const byte = Buffer.alloc(1);
  // A read ends after its line (nothing more for now), so that a line is handed on once it came.
  let lineEnded = false;
  Module.stdin = () => {
    if (lineEnded) {
      lineEnded = false;
      return undefined;
    }
    if (fs.readSync(0, byte, 0, 1, null) !== 1) return null;
    lineEnded = byte[0] === 10;
    return byte[0];
  };
  Module.print = (text) => fs.writeSync(1, text + '\n');
})();
