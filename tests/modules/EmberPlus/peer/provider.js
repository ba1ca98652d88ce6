// A provider of the public Ember+ package for Skarvel's consumer to talk to.
// Usage: node provider.js <port> (0: one the system picks). Prints
// "READY <port>" once listening, then one line per request it got (SET,
// CONNECT, INVOKE); reads lines "UPDATE <path> <JSON value>" on its input and
// announces that value to its consumers.
'use strict'
require('./asn1-relative-oid')
const readline = require('readline')
const { EmberServer, Model } = require('emberplus-connection')

const port = Number(process.argv[2])
const T = Model.ParameterType
const A = Model.ParameterAccess
const param = (n, type, id, value) =>
  new Model.NumberedTreeNodeImpl(n, new Model.ParameterImpl(type, id, undefined, value, undefined, undefined, A.ReadWrite))

const console1 = new Model.NumberedTreeNodeImpl(1, new Model.EmberNodeImpl('console', 'The desk'), {
  1: param(1, T.Integer, 'gain', -20),
  2: param(2, T.String, 'label', 'Mic'),
  3: param(3, T.Boolean, 'on', false),
  4: param(4, T.Real, 'level', 0.25),
})
const router = new Model.NumberedTreeNodeImpl(
  2,
  new Model.MatrixImpl('router', undefined, undefined, { 0: { target: 0, sources: [1] } }, 'Router',
    Model.MatrixType.OneToN, Model.MatrixAddressingMode.Linear, 4, 4),
)
const add = new Model.NumberedTreeNodeImpl(
  3,
  new Model.EmberFunctionImpl('add', 'Adds two numbers',
    [new Model.FunctionArgumentImpl(T.Integer, 'a'), new Model.FunctionArgumentImpl(T.Integer, 'b')],
    [new Model.FunctionArgumentImpl(T.Integer, 'sum')]),
)
const tree = { 1: console1, 2: router, 3: add }
for (const top of Object.values(tree)) {
  for (const child of Object.values(top.children || {})) child.parent = top
}

const server = new EmberServer(port, '127.0.0.1')
server.onSetValue = async (node, value) => {
  console.log(`SET ${node.contents.identifier} ${JSON.stringify(value)}`)
  server.update(node, { value })
  return true
}
server.onMatrixOperation = async (matrix, connections) => {
  for (const c of Object.values(connections)) {
    console.log(`CONNECT ${matrix.contents.identifier} ${c.target} ${(c.sources || []).join(',')} ${c.operation}`)
    server.updateMatrixConnection(matrix, { target: c.target, sources: c.sources, operation: c.operation })
  }
}
server.onInvocation = async (fn, invocation) => {
  const args = invocation.contents.invocation.args.map((a) => a.value)
  console.log(`INVOKE ${fn.contents.identifier} ${args.join(',')}`)
  // The package's model does not export its result class; the encoder reads these fields.
  return {
    id: invocation.contents.invocation.id,
    success: true,
    result: [{ type: T.Integer, value: args.reduce((s, v) => s + v, 0) }],
  }
}
server.on('error', (e) => console.log(`ERROR ${e}`))

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const m = /^UPDATE (\S+) (.*)$/.exec(line)
  if (!m) return
  let node = { children: tree }
  for (const n of m[1].split('.')) node = node.children[n]
  server.update(node, { value: JSON.parse(m[2]) })
  console.log(`UPDATED ${m[1]}`)
})
process.stdin.on('end', () => process.exit(0))

server.init(tree).then(() => console.log(`READY ${server._server.server.address().port}`))
