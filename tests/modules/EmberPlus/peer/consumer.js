// A consumer of the public Ember+ package that reads and writes Skarvel's
// provider tree. Usage: node consumer.js <port> <path> [<value>]: prints
// "VALUE <JSON>" for the parameter at the identifier path (dot-separated),
// then, when a value is given, sets it and prints "SENT".
'use strict'
require('./asn1-relative-oid')
const { EmberClient } = require('emberplus-connection')

const [port, path, value] = [Number(process.argv[2]), process.argv[3], process.argv[4]]

function find(children, parts) {
  for (const child of Object.values(children || {})) {
    if (child.contents.identifier !== parts[0]) continue
    return parts.length === 1 ? child : find(child.children, parts.slice(1))
  }
  return undefined
}

async function main() {
  const client = new EmberClient('127.0.0.1', port, 3000)
  client.on('error', (e) => console.log(`ERROR ${e}`))
  await client.connect()
  const parts = path.split('.')
  // Walks down: asks for each node's directory and waits until its child is there.
  let children = () => client.tree
  let element
  for (let depth = 1; depth <= parts.length; depth++) {
    const parent = depth === 1 ? client.tree : find(client.tree, parts.slice(0, depth - 1))
    await client.getDirectory(parent).catch(() => undefined)
    const until = Date.now() + 5000
    while (!(element = find(client.tree, parts.slice(0, depth))) && Date.now() < until)
      await new Promise((r) => setTimeout(r, 10))
    if (!element) throw new Error(`not found: ${parts.slice(0, depth).join('.')}`)
  }
  console.log(`VALUE ${JSON.stringify(element.contents.value)}`)
  if (value !== undefined) {
    await client.setValue(element, JSON.parse(value), false)
    console.log('SENT')
  }
  await new Promise((r) => setTimeout(r, 100))
  await client.disconnect()
  process.exit(0)
}
main().catch((e) => {
  console.log(`ERROR ${e && e.message}`)
  process.exit(1)
})
