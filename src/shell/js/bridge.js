// The page bridge: injected into every page of every web view before its own scripts run.
(function () {
  'use strict';
  if (window.__ZORBEL_IPC__) return;
  const key = '@INVOKE_KEY@';
  const channels = new Map();
  let nextChannelId = 1;

  class Channel {
    constructor(onmessage) {
      this.id = nextChannelId++;
      this.onmessage = onmessage || function () {};
      this.onend = null;
      channels.set(this.id, this);
    }
    toJSON() {
      return '__CHANNEL__:' + this.id;
    }
  }

  function invoke(command, args, options) {
    const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const body = bytes ? args : JSON.stringify(args === undefined ? {} : args);
    const headers = Object.assign({}, options && options.headers, {
      'Content-Type': bytes ? 'application/octet-stream' : 'application/json',
      'Zorbel-Invoke-Key': key,
    });
    return fetch('ipc://localhost/' + encodeURIComponent(command), { method: 'POST', body, headers })
      .then((response) => response.text().then((text) => {
        const value = text.length ? JSON.parse(text) : null;
        if (response.ok) return value;
        throw value;
      }));
  }

  // Called by the native side, on the main thread, in send order.
  function deliver(id, index, message) {
    const channel = channels.get(id);
    if (channel) channel.onmessage(message, index);
  }
  function end(id, count) {
    const channel = channels.get(id);
    if (channel && channel.onend) channel.onend(count);
  }

  Object.defineProperty(window, '__ZORBEL_SHELL__', { value: true });
  Object.defineProperty(window, '__ZORBEL_IPC__', {
    value: Object.freeze({ invoke, Channel, __deliver: deliver, __end: end }),
  });
})();
