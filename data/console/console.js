// The remote console page: one WebSocket to the server that served it, binary messages only.
// Up: marker 0x86, u32 magic, u32 type, string. Down: u32 magic, u32 type, payload. Little-endian;
// a string is its length in 7-bit groups (low group first) followed by its UTF-8 bytes.
'use strict';

(() => {
  const MARKER = 0x86;
  const MAGIC = 0x54523402;
  const MESSAGE_LINE = 1; // up: a command line to run; down: a log type and one line of output
  const MESSAGE_LOGIN = 2; // up: the password; down: 1 accepted, 0 refused
  const LOG_TYPES = ['plain', 'verbose', 'debug', 'info', 'warning', 'error', 'critical'];
  const MAX_LINES = 5000;
  const MAX_HISTORY = 100;

  const stateView = document.getElementById('state');
  const reconnectButton = document.getElementById('reconnect');
  const loginForm = document.getElementById('login-form');
  const passwordInput = document.getElementById('password');
  const loginButton = document.getElementById('login');
  const output = document.getElementById('output');
  const commandInput = document.getElementById('command');

  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  let socket = null;
  const history = [];
  let historyIndex = 0; // history.length while not walking the history
  let draft = '';

  function encodeMessage(type, text) {
    const bytes = encoder.encode(text);
    const length = [];
    let rest = bytes.length;
    do {
      const group = rest & 0x7f;
      rest = Math.floor(rest / 128);
      length.push(rest > 0 ? group | 0x80 : group);
    } while (rest > 0);
    const message = new Uint8Array(9 + length.length + bytes.length);
    const view = new DataView(message.buffer);
    view.setUint8(0, MARKER);
    view.setUint32(1, MAGIC, true);
    view.setUint32(5, type, true);
    message.set(length, 9);
    message.set(bytes, 9 + length.length);
    return message;
  }

  // A string at `offset`; reading past the end throws a RangeError.
  function readString(view, offset) {
    let length = 0;
    for (let group = 0; ; group++) {
      if (group === 5) throw new RangeError('string length too long');
      const byte = view.getUint8(offset++);
      length += (byte & 0x7f) * 2 ** (7 * group);
      if (!(byte & 0x80)) break;
    }
    if (offset + length > view.byteLength) throw new RangeError('truncated string');
    return decoder.decode(new Uint8Array(view.buffer, view.byteOffset + offset, length));
  }

  function setState(state) {
    stateView.textContent = state;
    stateView.dataset.state = state;
    const open = state !== 'connecting' && state !== 'disconnected';
    passwordInput.disabled = !open;
    loginButton.disabled = !open;
    commandInput.disabled = !open;
    loginForm.hidden = state === 'logged in';
    reconnectButton.hidden = state !== 'disconnected';
  }

  // Server text goes in as text only: a line holding markup shows the markup.
  function appendLine(text, className) {
    const atBottom = output.scrollHeight - output.scrollTop - output.clientHeight < 4;
    const line = document.createElement('div');
    line.className = 'line ' + className;
    line.textContent = text;
    output.appendChild(line);
    while (output.childElementCount > MAX_LINES) output.firstElementChild.remove();
    if (atBottom) output.scrollTop = output.scrollHeight;
  }

  function onMessage(event) {
    if (!(event.data instanceof ArrayBuffer)) return;
    const view = new DataView(event.data);
    try {
      if (view.getUint32(0, true) !== MAGIC) return;
      const type = view.getUint32(4, true);
      if (type === MESSAGE_LINE) {
        const logType = view.getUint8(8);
        appendLine(readString(view, 9), 'log-' + (LOG_TYPES[logType] || 'plain'));
      } else if (type === MESSAGE_LOGIN) {
        if (view.getUint8(8) === 1) {
          setState('logged in');
          commandInput.focus();
        } else {
          setState('refused');
          passwordInput.focus();
        }
      }
    } catch (error) {
      if (!(error instanceof RangeError)) throw error;
      // A truncated message is dropped, as the server drops one.
    }
  }

  function connect() {
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    socket = new WebSocket(scheme + location.host + '/');
    socket.binaryType = 'arraybuffer';
    setState('connecting');
    socket.addEventListener('open', () => {
      setState('connected');
      passwordInput.focus();
    });
    socket.addEventListener('message', onMessage);
    socket.addEventListener('close', () => {
      setState('disconnected');
      appendLine('Disconnected.', 'notice');
    });
  }

  function send(type, text) {
    if (!socket || socket.readyState !== WebSocket.OPEN) return false;
    socket.send(encodeMessage(type, text));
    return true;
  }

  function runCommand() {
    const line = commandInput.value;
    if (line.trim() === '') return;
    if (!send(MESSAGE_LINE, line)) return;
    appendLine('> ' + line, 'echo');
    if (history[history.length - 1] !== line) history.push(line);
    if (history.length > MAX_HISTORY) history.shift();
    historyIndex = history.length;
    draft = '';
    commandInput.value = '';
  }

  function walkHistory(step) {
    const index = historyIndex + step;
    if (index < 0 || index > history.length) return;
    if (historyIndex === history.length) draft = commandInput.value;
    historyIndex = index;
    commandInput.value = index === history.length ? draft : history[index];
    const end = commandInput.value.length;
    commandInput.setSelectionRange(end, end);
  }

  loginForm.addEventListener('submit', (event) => {
    event.preventDefault();
    if (!send(MESSAGE_LOGIN, passwordInput.value)) return;
    passwordInput.value = '';
    setState('logging in');
  });

  commandInput.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') runCommand();
    else if (event.key === 'ArrowUp') walkHistory(-1);
    else if (event.key === 'ArrowDown') walkHistory(1);
    else return;
    event.preventDefault();
  });

  reconnectButton.addEventListener('click', connect);

  connect();
})();
