#!/usr/bin/env python3
"""A WebSocket peer for the network tests, on 127.0.0.1 and a port the system
picks (printed on the first line of standard output).

Every message is echoed with its kind (text or binary), except:
  "fragment"  -> the text "part1part2part3" sent in three frames
  "close-me"  -> the connection is closed with code 4001; once the close
                 is over (the client's close frame and its TCP close have
                 come, or the close time-out has passed) the peer prints
                 "closed" on standard output
With --cert and --key it serves wss; --close-timeout sets how long a close
waits for the client (seconds, default 10).
"""
import argparse
import asyncio
import ssl
import sys

import websockets


async def handler(ws, path=None):
    try:
        async for message in ws:
            if message == "fragment":
                await ws.send(["part1", "part2", "part3"])
            elif message == "close-me":
                await ws.close(code=4001, reason="asked")
                print("closed", flush=True)
                return
            else:
                await ws.send(message)
    except websockets.ConnectionClosed:
        pass


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--close-timeout", type=float, default=10)
    args = parser.parse_args()
    context = None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
    server = await websockets.serve(handler, "127.0.0.1", 0, ssl=context, max_size=None,
                                  close_timeout=args.close_timeout)
    port = next(iter(server.sockets)).getsockname()[1]
    print(port, flush=True)
    # Ends when the test closes standard input (or kills the process).
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


asyncio.run(main())
