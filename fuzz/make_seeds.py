#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into the build tree.

usage: make_seeds.py OUTPUT_DIR SAMPLES_JSON [JSON_TEST_SUITE_DIR]

One folder per target: decode, decode_authenticated, processing_step, endpoint. Decoder seeds carry
the clock as an 8-byte little-endian header; processing-step seeds are records of a 2-byte signed
clock step and a message, separated by 0xFF. Valid messages of every source, then near misses that
each break one rule, then the JSONTestSuite parsing files when that folder exists. The valid
messages are those `wire_samples messages` writes from the records' field tables (SAMPLES_JSON), so
a member added to a record reaches the seeds without an edit here.
"""

import copy
import json
import os
import shutil
import struct
import sys

SAMPLES = {}  # read in main(): the builders' valid messages
ZERO_HASH = "0" * 64
DIGEST = "3fa9" * 16
DELETE = object()
NOW = 0  # the targets' reference time, the builders' too


def track(track_id, state="tracking"):
    result = copy.deepcopy(SAMPLES["track"][state])
    result["trackId"] = track_id
    return result


def envelope(source="synthetic", sequence=1, session="sess-1", captured=None, lifetime=4_000, tracks=None):
    captured = NOW - 100 if captured is None else captured
    result = copy.deepcopy(SAMPLES["envelope"][source])
    result.update(sessionId=session, sequence=sequence, capturedAtUnixMs=captured,
                  expiresAtUnixMs=captured + lifetime)
    result["tracks"] = [track("t1"), track("t2", "degraded")] if tracks is None else tracks
    return result


def acknowledgement(session="sess-1", expires=None):
    result = copy.deepcopy(SAMPLES["acknowledgement"])
    result.update(sessionId=session, expiresAtUnixMs=NOW + 60_000 if expires is None else expires)
    return result


def changed(message, path, value):
    """A copy with one member replaced (or removed, for DELETE); path parts are keys or indices."""
    result = copy.deepcopy(message)
    *parents, last = path.split(".")
    node = result
    for part in parents:
        node = node[int(part)] if part.isdigit() else node[part]
    key = int(last) if last.isdigit() else last
    if value is DELETE:
        del node[key]
    else:
        node[key] = value
    return result


def text(message, pretty=False):
    if pretty:
        return json.dumps(message, indent=2).encode()
    return json.dumps(message, separators=(",", ":")).encode()


def timed(message_bytes, now=None):
    return struct.pack("<Q", NOW if now is None else now) + message_bytes


def envelope_seeds():
    live = envelope("live")
    seeds = {
        "synthetic": text(envelope()),
        "synthetic_pretty": text(envelope(), pretty=True),
        "live_l2": text(live),
        "live_l1_server_compact": text(
            changed(changed(changed(live, "evidenceLevel", "l1_measured"), "provenance.transport", "skelda_server"),
                    "provenance.transientKind", "compact_normalized_histogram")),
        "replay": text(envelope("replay")),
        "no_tracks": text(envelope(tracks=[])),
        "unknown_track": text(envelope(tracks=[track("a"), track("b", "unknown"), track("c", "degraded")])),
        "sixteen_tracks": text(envelope(tracks=[track(f"t{i}") for i in range(16)])),
        "seventeen_tracks": text(envelope(tracks=[track(f"t{i}") for i in range(17)])),
        "duplicate_track_id": text(envelope(tracks=[track("same"), track("same")])),
        "lifetime_5000": text(envelope(lifetime=5_000)),
        "lifetime_5001": text(envelope(lifetime=5_001)),
        "future_1001": text(envelope(captured=NOW + 1_001)),
        "stale": text(envelope(captured=NOW - 4_000)),
        "sequence_beyond_2_53": text(envelope(sequence=2**53)),
        "sequence_uint64_max": text(envelope(sequence=2**64 - 1)),
        "sequence_beyond_uint64": text(envelope(sequence=2**64)),
        "level_l3": text(changed(live, "evidenceLevel", "l3_corroborated")),
        "live_zero_hash_l2": text(changed(live, "calibrationHash", ZERO_HASH)),
        "live_l0": text(changed(live, "evidenceLevel", "l0_synthetic")),
        "live_depth_only": text(changed(live, "provenance.transientKind", "depth_only")),
        "synthetic_usb": text(changed(envelope(), "provenance.transport", "usb_serial")),
        "replay_histogram_dropped": text(changed(envelope("replay"), "provenance.histogramPreserved", False)),
        "uppercase_hash": text(changed(live, "calibrationHash", DIGEST.upper())),
        "session_64": text(envelope(session="s" * 64)),
        "session_65": text(envelope(session="s" * 65)),
        "session_slash": text(envelope(session="a/b")),
        "extra_provenance_member": text(changed(live, "provenance.extra", 1)),
        "missing_member": text(changed(live, "algorithmVersion", DELETE)),
        "null_member": text(changed(live, "source", None)),
        "negative_sequence": text(envelope(sequence=-1)),
        "source_capitalised": text(changed(live, "source", "Live")),
        "modality_sum_low": text(changed(envelope(), "tracks.0.modalityContributions", {"lidar": 0.5, "csi": 0.498})),
        "modality_sum_edge": text(changed(envelope(), "tracks.0.modalityContributions", {"lidar": 0.4995, "csi": 0.5})),
        "entropy_million": text(changed(envelope(), "tracks.0.posteriorEntropy", 1e6)),
        # integers too wide for 64 bits, as JSON.stringify writes numbers below 1e21
        "entropy_integer_1e20": text(changed(envelope(), "tracks.0.posteriorEntropy", 10**20)),
        "position_integer_minus_1e20": text(changed(envelope(), "tracks.0.positionM.x", -10**20)),
        "sequence_integer_1e20": text(envelope(sequence=10**20)),
        "position_150": text(changed(envelope(), "tracks.0.positionM.x", 150)),
        "covariance_negative": text(changed(envelope(), "tracks.0.covarianceDiagonalM2.y", -0.001)),
        "acknowledgement": text(acknowledgement()),
    }
    # Each track bound at its edge and just past it.
    bounds = [
        ("positionM.x", 100, 100.000001), ("positionM.y", -100, -100.000001),
        ("velocityMps.z", 20, 20.000001), ("velocityMps.x", -20, -20.000001),
        ("covarianceDiagonalM2.x", 10, 10.000001), ("covarianceDiagonalM2.z", 0, -0.000001),
        ("confidence", 1, 1.000001), ("signalQuality", 0, -0.000001), ("posteriorEntropy", 0, -0.000001),
    ]
    for path, inside, outside in bounds:
        name = path.replace(".", "_")
        seeds[f"edge_{name}"] = text(changed(envelope(), "tracks.0." + path, inside))
        seeds[f"beyond_{name}"] = text(changed(envelope(), "tracks.0." + path, outside))
    for lidar, csi in ((1, 0), (0.4995, 0.4995), (0.5, 0.501), (0.5, 0.5011), (1.000001, 0)):
        seeds[f"modality_{lidar}_{csi}"] = text(
            changed(envelope(), "tracks.1.modalityContributions", {"lidar": lidar, "csi": csi}))

    base = text(envelope()).decode()
    raw = {
        "covariance_negative_zero": base.replace('"z":0.09', '"z":-0.0', 1),
        "integer_exponent": base.replace('"sequence":1', '"sequence":5e3', 1),
        "integer_fraction": base.replace('"sequence":1', '"sequence":1.0', 1),
        "integer_negative_zero": base.replace('"sequence":1', '"sequence":-0', 1),
        "number_beyond_double": base.replace('"confidence":0.82', '"confidence":1e400', 1),
        "duplicate_member": base.replace('"sequence":1', '"sequence":1,"sequence":2', 1),
        "escaped_identifier": base.replace('"sess-1"', '"sess\\u002d1"', 1),
        "lone_surrogate": base.replace('"sess-1"', '"sess\\ud800"', 1),
        "byte_order_mark": "\ufeff" + base,
        "trailing_garbage": base + "x",
        "two_documents": base + base,
        "trailing_comma": base[:-1] + ",}",
        "nan_literal": base.replace("0.82", "NaN", 1),
        "top_level_array": "[" + base + "]",
    }
    seeds.update({name: value.encode() for name, value in raw.items()})
    return {name: timed(value) for name, value in seeds.items()}


def acknowledgement_seeds():
    ack = acknowledgement()
    seeds = {
        "valid": text(ack),
        "longest_life": text(acknowledgement(expires=NOW + 3_601_000)),
        "too_long_life": text(acknowledgement(expires=NOW + 3_601_001)),
        "expires_now": text(acknowledgement(expires=NOW)),
        "beyond_2_53": text(acknowledgement(expires=2**53)),
        "expiry_integer_1e20": text(acknowledgement(expires=10**20)),
        "track_schema": text(changed(ack, "schema", "skelda.nlos.track.v1")),
        "session_blank": text(acknowledgement(session="a b")),
        "session_empty": text(acknowledgement(session="")),
        "extra_member": text(changed(ack, "sequence", 1)),
        "missing_member": text(changed(ack, "expiresAtUnixMs", DELETE)),
        "expiry_text": text(changed(ack, "expiresAtUnixMs", "soon")),
        "envelope": text(envelope()),
    }
    return {name: timed(value) for name, value in seeds.items()}


def records(*steps):
    return b"\xff".join(struct.pack("<h", delta) + message for delta, message in steps)


def processing_seeds():
    ack = text(acknowledgement())
    env = lambda **kw: text(envelope(**kw))
    return {
        "acknowledged_stream": records(
            (0, ack), (100, env(sequence=1)), (100, env(sequence=2, source="live")),
            (100, env(sequence=9, source="replay")),
            (100, env(sequence=10, tracks=[track("a", "unknown"), track("b")]))),
        "envelope_before_acknowledgement": records((0, env()), (10, ack), (10, env(sequence=1))),
        "other_session": records((0, ack), (10, env(session="sess-2", sequence=5)), (10, env(sequence=1))),
        "replayed_sequence": records(
            (0, ack), (10, env(sequence=3)), (10, env(sequence=3)), (10, env(sequence=2)), (10, env(sequence=4))),
        "second_acknowledgement": records((0, ack), (10, ack), (10, env())),
        "session_expiry": records(
            (0, text(acknowledgement(expires=NOW + 2_000))), (100, env(sequence=1)), (2_000, env(sequence=2))),
        "malformed_between": records((0, ack), (10, b"{"), (10, env(sequence=1)), (5_000, env(sequence=2))),
        "stale_acknowledgement_first": records(
            (0, text(acknowledgement(expires=NOW))), (0, ack), (10, env(sequence=0))),
        "clock_backwards": records((0, ack), (10, env(sequence=1)), (-8_000, env(sequence=2))),
    }


ENDPOINTS = [
    "wss://example.org/api/v1/nlos/ws",
    "WSS://Example.ORG:8443/api/v1/nlos/ws",
    "wss://example.org:443/api/v1/nlos/ws",
    "wss://[::1]:9443/api/v1/nlos/ws",
    "wss://[fe80::1%25eth0]/api/v1/nlos/ws",
    "wss://192.0.2.1/api/v1/nlos/ws",
    "ws://example.org/api/v1/nlos/ws",
    "https://example.org/api/v1/nlos/ws",
    "wss://user@example.org/api/v1/nlos/ws",
    "wss://user:secret@example.org/api/v1/nlos/ws",
    "wss://@example.org/api/v1/nlos/ws",
    "wss://example.org/api/v1/nlos/ws?",
    "wss://example.org/api/v1/nlos/ws?token=1",
    "wss://example.org/api/v1/nlos/ws#frag",
    "wss://example.org/api/v1/nlos/ws/extra",
    "wss://example.org/api/v1/nlos/ws/",
    "wss://example.org/API/v1/nlos/ws",
    "wss://example.org/api/v1/nlos/%77s",
    "wss://example.org/api/v1/../v1/nlos/ws",
    "wss://example.org:0/api/v1/nlos/ws",
    "wss://example.org:65535/api/v1/nlos/ws",
    "wss://example.org:65536/api/v1/nlos/ws",
    "wss://example.org:99999999999999999999999/api/v1/nlos/ws",
    "wss://example.org:/api/v1/nlos/ws",
    "wss:///api/v1/nlos/ws",
    "wss:/api/v1/nlos/ws",
    "/api/v1/nlos/ws",
    "wss://exa mple.org/api/v1/nlos/ws",
    "wss://example.org\\@evil.example/api/v1/nlos/ws",
    "wss://ex%41mple.org/api/v1/nlos/ws",
    "wss://" + "a" * (2_048 - len("wss:///api/v1/nlos/ws")) + "/api/v1/nlos/ws",
    "wss://" + "a" * (2_049 - len("wss:///api/v1/nlos/ws")) + "/api/v1/nlos/ws",
]
TOKENS = ["A" * 32, "x" * 31, "y" * 512, "z" * 513, "pairing token with blanks 0123456789", "t" * 40 + "\x7f",
          "k" * 31 + "\u00e9"]


def write_folder(root, name, seeds):
    folder = os.path.join(root, name)
    os.makedirs(folder)
    for seed_name, data in seeds.items():
        with open(os.path.join(folder, seed_name), "wb") as f:
            f.write(data)


def main():
    global NOW
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    root = sys.argv[1]
    with open(sys.argv[2], encoding="utf-8") as f:
        SAMPLES.update(json.load(f))
    NOW = SAMPLES["nowUnixMs"]
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)

    decode = envelope_seeds()
    authenticated = acknowledgement_seeds()
    suite = sys.argv[3] if len(sys.argv) == 4 else ""
    if suite and os.path.isdir(suite):
        for name in sorted(os.listdir(suite)):
            with open(os.path.join(suite, name), "rb") as f:
                data = timed(f.read())
            decode["suite_" + name] = data
            authenticated["suite_" + name] = data
        print(f"make_seeds: added the JSONTestSuite files from {suite}")
    else:
        print(f"make_seeds: no JSONTestSuite at {suite or '(none given)'}; seeds without it")

    write_folder(root, "decode", decode)
    write_folder(root, "decode_authenticated", authenticated)
    write_folder(root, "processing_step", processing_seeds())
    endpoint = {f"endpoint_{i:02}": e.encode() for i, e in enumerate(ENDPOINTS)}
    endpoint.update({f"token_{i:02}": t.encode() for i, t in enumerate(TOKENS)})
    write_folder(root, "endpoint", endpoint)
    print(f"make_seeds: wrote {sum(len(os.listdir(os.path.join(root, d))) for d in os.listdir(root))} seeds "
          f"into {root}")


if __name__ == "__main__":
    main()
