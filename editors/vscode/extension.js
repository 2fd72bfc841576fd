// The QN Script extension: the grammar and language configuration are
// declared in package.json; this starts "qn lsp" for .qn files and talks
// to it over its standard input and output.
'use strict';

const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

let client;

function activate(context) {
  const config = vscode.workspace.getConfiguration('qn');
  // Machine-scoped settings: a workspace cannot name the program run here.
  const command = config.get('path') || 'qn';
  const serverOptions = { command, args: ['lsp'] };
  const clientOptions = {
    documentSelector: [
      { scheme: 'file', language: 'qn' },
      { scheme: 'untitled', language: 'qn' }
    ],
    initializationOptions: {
      checkTimeLimit: config.get('checkTimeLimit'),
      pluginDirectories: config.get('pluginDirectories'),
      allowAllPlugins: config.get('allowAllPlugins')
    }
  };
  client = new LanguageClient('qn', 'QN Script', serverOptions, clientOptions);
  client.start().catch((error) => {
    vscode.window.showErrorMessage(
      `QN Script: could not start "${command} lsp" (${error.message}). ` +
        'Set qn.path to the qn command in your user settings.');
  });
  context.subscriptions.push({ dispose: () => (client ? client.stop() : undefined) });
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
