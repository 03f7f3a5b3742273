// A second client: the npm protocol package over its JSON-RPC connection
// drives `vkcheck lsp` through open, incremental changes, hover and close,
// and writes what the server published to the file named by argv[4].
//   node protocol-client.js VKCHECK MODEL OUT FROM TO      (NODE_PATH: the package's node_modules)
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const { pathToFileURL } = require('url');
const lsp = require('vscode-languageserver-protocol/node');

const [vkcheck, model, out, from, to] = process.argv.slice(2);
const server = spawn(vkcheck, ['lsp'], { stdio: ['pipe', 'pipe', 'inherit'] });
const connection = lsp.createProtocolConnection(new lsp.StreamMessageReader(server.stdout),
                                                new lsp.StreamMessageWriter(server.stdin));
const uri = pathToFileURL(model).href;
const waiting = [];
connection.onNotification(lsp.PublishDiagnosticsNotification.type, (params) => {
  const next = waiting.shift();
  if (next) next(params);
});
const published = () => new Promise((resolve) => waiting.push(resolve));

/// The range of `needle` in `text`, in lines and UTF-16 code units.
function rangeOf(text, needle) {
  const at = text.indexOf(needle);
  const before = text.slice(0, at).split('\n');
  const line = before.length - 1, character = before[line].length;
  return { start: { line, character }, end: { line, character: character + needle.length } };
}

async function main() {
  connection.listen();
  const text = fs.readFileSync(model, 'utf8');
  const init = await connection.sendRequest(lsp.InitializeRequest.type,
    { processId: process.pid, rootUri: null, capabilities: {}, initializationOptions: {} });
  await connection.sendNotification(lsp.InitializedNotification.type, {});
  const result = { capabilities: init.capabilities };

  let next = published();
  await connection.sendNotification(lsp.DidOpenTextDocumentNotification.type,
    { textDocument: { uri, languageId: 'json', version: 1, text } });
  result.opened = await next;

  // The rename typed in two steps, sent as one batch of two incremental changes.
  const range = rangeOf(text, '"' + from + '"');
  const inner = { start: { line: range.start.line, character: range.start.character + 1 },
                  end: { line: range.end.line, character: range.end.character - 1 } };
  const first = { range: inner, text: '' };
  const second = { range: { start: inner.start, end: inner.start }, text: to };
  next = published();
  await connection.sendNotification(lsp.DidChangeTextDocumentNotification.type,
    { textDocument: { uri, version: 2 }, contentChanges: [first, second] });
  result.edited = await next;

  result.hover = await connection.sendRequest(lsp.HoverRequest.type,
    { textDocument: { uri }, position: { line: inner.start.line, character: inner.start.character + 1 } });

  next = published();
  await connection.sendNotification(lsp.DidChangeTextDocumentNotification.type,
    { textDocument: { uri, version: 3 }, contentChanges: [{ text }] });
  result.reverted = await next;

  next = published();
  await connection.sendNotification(lsp.DidCloseTextDocumentNotification.type, { textDocument: { uri } });
  result.closed = await next;

  await connection.sendRequest(lsp.ShutdownRequest.type);
  const exited = new Promise((resolve) => server.on('exit', (code) => resolve(code)));
  await connection.sendNotification(lsp.ExitNotification.type);
  result.exitCode = await exited;
  fs.writeFileSync(out, JSON.stringify(result));
  connection.dispose();
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
