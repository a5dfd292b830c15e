'use strict';
// Writes its arguments to the console.
module.exports = function debug(...args) {
  console.log(...args);
};
