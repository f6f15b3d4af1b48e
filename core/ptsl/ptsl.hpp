#pragma once

// The Pro Tools link: a running Pro Tools on this computer, driven through its scripting service (one gRPC method
// over cleartext HTTP/2 on the loopback address). Entry points in the order a caller uses them:
//
//   read_pt_manifest(bounce)                          the bounce the session build left for Pro Tools (manifest.hpp)
//   pt_connect(address, limits, stop)                 a registered connection, its version read (connection.hpp)
//   protools_test_connection(address, limits, stop)   connects, tells version, tier and open session, closes
//   protools_build_session(client, request)           builds the bounce live and saves it (build.hpp)
//
// Beneath them: `PtslClient::call`, one request giving the reply's JSON or one sentence (connection.hpp), the wire
// (grpc.hpp, socket.hpp), the sentences of failed requests (errors.hpp), the track stages (tracks.hpp) and the
// palette (colours.hpp).

#include "core/ptsl/build.hpp"
#include "core/ptsl/connection.hpp"
#include "core/ptsl/manifest.hpp"
