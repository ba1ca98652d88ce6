// The public Ember+ package was written against a fork of the "asn1" package
// that adds RELATIVE-OID reading and writing; the registry holds only the
// original. These two methods, added to the original's reader and writer,
// and the fork's top-level names Reader and Writer, are what the package
// needs of it with our peers.
'use strict'
const asn1 = require('asn1')

const RELATIVE_OID = 0x0d

asn1.BerReader.prototype.readRelativeOID = function (tag) {
  if (tag === undefined || tag === null) tag = RELATIVE_OID
  const b = this.peek()
  if (b === null) return null
  const buf = this.readString(tag, true)
  const parts = []
  let value = 0
  for (let i = 0; i < buf.length; i++) {
    value = value * 128 + (buf[i] & 0x7f)
    if ((buf[i] & 0x80) === 0) {
      parts.push(value)
      value = 0
    }
  }
  return parts.join('.')
}

asn1.BerWriter.prototype.writeRelativeOID = function (path, tag) {
  if (tag === undefined || tag === null) tag = RELATIVE_OID
  const parts = String(path).length ? String(path).split('.').map(Number) : []
  const bytes = []
  for (const part of parts) {
    const groups = [part & 0x7f]
    let rest = Math.floor(part / 128)
    while (rest > 0) {
      groups.unshift((rest & 0x7f) | 0x80)
      rest = Math.floor(rest / 128)
    }
    bytes.push(...groups)
  }
  this.writeBuffer(Buffer.from(bytes), tag)
}

asn1.Reader = asn1.Reader || asn1.BerReader
asn1.Writer = asn1.Writer || asn1.BerWriter

module.exports = asn1
