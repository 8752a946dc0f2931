// The page bridge, as a function that sets it up in the global it runs in, before any page script has
// reached that global. The program's web-process extension calls it as each new window object is made,
// with the function that carries a call over the web view's message channel (one message each way,
// large bodies as shared memory); that function lives only here, never on a window. The extension keeps
// what it returns, which hands this bridge the call function of the window's next document when the
// engine gives that document the same window (a frame's initial empty document, then one of its
// origin). Without the extension, the program injects it as a document-start script, called with
// nothing: calls are then scheme requests.
(function (callNative) {
  'use strict';
  const key = '@INVOKE_KEY@';
  // Private copies of every built-in the bridge uses, taken now, before any page script runs. A page
  // that later replaces or patches one of them neither sees the key nor changes what a call does:
  // methods are called through the saved Reflect.apply, never looked up on an object a page can reach,
  // and the records handed to fetch have no prototype, so no getter a page puts on Object.prototype is
  // ever asked for one of their members.
  const global = window;
  const apply = Reflect.apply;
  const send = window.fetch;
  const PromiseOf = Promise;
  const then = Promise.prototype.then;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const encode = encodeURIComponent;
  const ownKeys = Object.keys;
  const isView = ArrayBuffer.isView;
  const getter = (proto, name) => Object.getOwnPropertyDescriptor(proto, name).get;
  const bufferLength = getter(ArrayBuffer.prototype, 'byteLength');
  const responseOk = getter(Response.prototype, 'ok');
  const responseHeaders = getter(Response.prototype, 'headers');
  const headerValue = Headers.prototype.get;
  const readText = Response.prototype.text;
  const readBytes = Response.prototype.arrayBuffer;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const later = window.setTimeout;
  const Bytes = Uint8Array;
  const viewBuffer = getter(DataView.prototype, 'buffer');
  const viewOffset = getter(DataView.prototype, 'byteOffset');
  const viewLength = getter(DataView.prototype, 'byteLength');
  const channels = new Map();
  let nextChannelId = 1;

  class Channel {
    constructor(onmessage) {
      this.id = nextChannelId++;
      this.onmessage = onmessage || function () {};
      this.onend = null;
      apply(mapSet, channels, [this.id, this]);
    }
    toJSON() {
      return '__CHANNEL__:' + this.id;
    }
  }

  function isArrayBuffer(value) {
    try {
      apply(bufferLength, value, []);
      return true;
    } catch (error) {
      return false;
    }
  }

  // The page's headers (own enumerable names, as Object.assign copies them), then the bridge's, which
  // win: a record without a prototype that only the bridge and fetch ever hold.
  function requestHeaders(given, bytes) {
    const headers = { __proto__: null };
    if (given !== undefined && given !== null) {
      const names = ownKeys(given);
      for (let i = 0; i < names.length; ++i) headers[names[i]] = `${given[names[i]]}`;
    }
    headers['Content-Type'] = bytes ? 'application/octet-stream' : 'application/json';
    headers['Zorbel-Invoke-Key'] = key;
    return headers;
  }

  // A value, or an error, that came back as JSON text.
  function settleText(ok, text, resolve, reject) {
    let value;
    try {
      value = text.length ? parse(text) : null;
    } catch (error) {
      reject(error);
      return;
    }
    if (ok) resolve(value);
    else reject(value);
  }

  // The reply's content type says how to read it: raw bytes become an ArrayBuffer, anything else is
  // the JSON text of the value (or of the error).
  function settle(response, resolve, reject) {
    const ok = apply(responseOk, response, []);
    const type = apply(headerValue, apply(responseHeaders, response, []), ['Content-Type']);
    if (ok && type === 'application/octet-stream') {
      apply(then, apply(readBytes, response, []), [resolve, reject]);
      return;
    }
    apply(then, apply(readText, response, []), [(text) => settleText(ok, text, resolve, reject), reject]);
  }

  // A native call's answer: a status (0 when the call was not made or not answered, with a plain
  // text), and the value as JSON text or an ArrayBuffer.
  function settleNative(status, value, resolve, reject) {
    const ok = status >= 200 && status < 300;
    if (status !== 0 && typeof value === 'string') settleText(ok, value, resolve, reject);
    else if (ok) resolve(value);
    else reject(value);
  }

  // The bytes a DataView shows, as the typed array the extension reads.
  function plainBytes(args) {
    try {
      return new Bytes(apply(viewBuffer, args, []), apply(viewOffset, args, []), apply(viewLength, args, []));
    } catch (error) {
      return args;
    }
  }

  function invoke(command, args, options) {
    const bytes = isView(args) || isArrayBuffer(args);
    const body = bytes ? args : stringify(args === undefined ? {} : args);
    if (callNative) {
      return new PromiseOf((resolve, reject) => {
        callNative(`${command}`, bytes ? plainBytes(body) : body === undefined ? '' : body, key,
                   (status, value) => settleNative(status, value, resolve, reject));
      });
    }
    // The full referrer lets the shell see which page of the calling frame's origin is calling.
    const init = {
      __proto__: null,
      method: 'POST',
      body,
      headers: requestHeaders(options === undefined || options === null ? undefined : options.headers, bytes),
      referrerPolicy: 'unsafe-url',
    };
    const url = 'ipc://localhost/' + encode(command);
    return new PromiseOf((resolve, reject) => {
      apply(then, apply(send, global, [url, init]), [(response) => settle(response, resolve, reject), reject]);
    });
  }

  // A failing page handler must not stop the rest of a delivery batch; its error still surfaces.
  function report(error) {
    apply(later, global, [() => { throw error; }]);
  }

  // Called by the native side, on the main thread, in send order.
  function deliver(id, index, message) {
    const channel = apply(mapGet, channels, [id]);
    if (!channel) return;
    try {
      channel.onmessage(message, index);
    } catch (error) {
      report(error);
    }
  }
  function end(id, count) {
    const channel = apply(mapGet, channels, [id]);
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
  return (next) => {
    callNative = next;
  };
})
