// A WebSocket peer built on the `ws` package: accepts only the "v2.bsatn.spacetimedb" subprotocol,
// echoes every binary message, and closes when a message reads "close <code> <reason>".
// Listens on 127.0.0.1 at the port given (0 picks one) and prints "port <n>" once listening;
// after each connection ends it prints "closed <code> <reason>" as the client's close arrived.
'use strict';
const { WebSocketServer } = require('ws');

const wss = new WebSocketServer({
  host: '127.0.0.1',
  port: Number(process.argv[2] || 0),
  perMessageDeflate: false,
  handleProtocols: (protocols) => (protocols.has('v2.bsatn.spacetimedb') ? 'v2.bsatn.spacetimedb' : false),
});

wss.on('listening', () => process.stdout.write(`port ${wss.address().port}\n`));
wss.on('connection', (socket) => {
  socket.on('message', (data, isBinary) => {
    const m = /^close (\d+) ?(.*)$/s.exec(data.toString('latin1'));
    if (m) {
      socket.close(Number(m[1]), m[2]);
      return;
    }
    socket.send(data, { binary: isBinary });
  });
  socket.on('close', (code, reason) => process.stdout.write(`closed ${code} ${reason.toString()}\n`));
});
// The test ends the peer by closing its standard input.
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
