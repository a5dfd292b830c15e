'use strict';
// The virtual key codes the pages listen for.
module.exports = {
  VK_BACK: 8,
  VK_TAB: 9,
  VK_RETURN: 13,
  VK_ESCAPE: 27,
  VK_SPACE: 32,
  VK_UP: 38,
  VK_DOWN: 40,
  VK_DELETE: 46,
  VK_F1: 112,
  VK_F2: 113,
  VK_F3: 114,
  VK_F4: 115,
  VK_F5: 116,
  VK_F12: 123,
};
