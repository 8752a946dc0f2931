// The page bridge: injected into every page of every web view before its own scripts run.
(function () {
  'use strict';
  if (window.__ZORBEL_IPC__) return;
  const key = '@INVOKE_KEY@';
  // Taken now, before page scripts run, so a page that replaces them later never sees the key.
  const send = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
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
    const body = bytes ? args : stringify(args === undefined ? {} : args);
    const headers = Object.assign({}, options && options.headers, {
      'Content-Type': bytes ? 'application/octet-stream' : 'application/json',
      'Zorbel-Invoke-Key': key,
    });
    // The full referrer lets the shell see which page of the calling frame's origin is calling.
    return send('ipc://localhost/' + encodeURIComponent(command), {
      method: 'POST',
      body,
      headers,
      referrerPolicy: 'unsafe-url',
    }).then((response) => response.text().then((text) => {
      const value = text.length ? parse(text) : null;
      if (response.ok) return value;
      throw value;
    }));
  }

  // A failing page handler must not stop the rest of a delivery batch; its error still surfaces.
  function report(error) {
    setTimeout(() => { throw error; });
  }

  // Called by the native side, on the main thread, in send order.
  function deliver(id, index, message) {
    const channel = channels.get(id);
    if (!channel) return;
    try {
      channel.onmessage(message, index);
    } catch (error) {
      report(error);
    }
  }
  function end(id, count) {
    const channel = channels.get(id);
    // The channel stays registered: a page may hand the same channel to a later command.
    if (!channel) return;
    try {
      if (channel.onend) channel.onend(count);
    } catch (error) {
      report(error);
    }
  }

  Object.defineProperty(window, '__ZORBEL_SHELL__', { value: true });
  Object.defineProperty(window, '__ZORBEL_IPC__', {
    value: Object.freeze({ invoke, Channel, __deliver: deliver, __end: end }),
  });
})();
