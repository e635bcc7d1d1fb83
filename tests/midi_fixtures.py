#!/usr/bin/python3
"""Writes the MIDI fixtures of the conversion tests with mido, an independent
MIDI library, and next to each the melody the conversion must find in it, as
mido reads the file back:

    midi_fixtures.py OUT_DIR

For every case OUT_DIR/NAME.mid and OUT_DIR/NAME.expected, the latter holding
    choice TRACK CHANNEL            ("-" for none)
    note ONSET_S END_S PITCH TOLERANCE_S
one note line for each note of the one voice: the highest note sounding at
each moment (a note struck again by the channel that holds it, or uncovered
when a higher one ends, starts anew; the same pitch struck on another channel
while it sounds is the same note), channel 10 left out unless it is chosen. A
note-on at the moment of a note-off of its key that ended nothing is a note of
no length (a grace note as some notation programs write it) and sounds not at
all. The tolerance is 14 ms, how near the song keeps every onset.
"""
import sys
from pathlib import Path

import mido

PPQ = 480
E = PPQ // 2  # an eighth
Q = PPQ


def track_of(events, channel=0, note_off_as_on=False):
    """events: (start_tick, length_ticks, pitch) -> a MidiTrack with deltas."""
    timed = []
    for start, length, pitch in events:
        timed.append((start, 1, mido.Message('note_on', note=pitch, velocity=90, channel=channel)))
        off = (mido.Message('note_on', note=pitch, velocity=0, channel=channel) if note_off_as_on
               else mido.Message('note_off', note=pitch, velocity=64, channel=channel))
        timed.append((start + length, 0, off))
    timed.sort(key=lambda t: (t[0], t[1]))
    track = mido.MidiTrack()
    now = 0
    for tick, _, msg in timed:
        track.append(msg.copy(time=tick - now))
        now = tick
    return track


def tempo_track(changes):
    track = mido.MidiTrack()
    now = 0
    for tick, micros in changes:
        track.append(mido.MetaMessage('set_tempo', tempo=micros, time=tick - now))
        now = tick
    return track


def melody(pattern, start=0):
    """pattern: (length, pitch or None for a rest), played legato from start."""
    out, now = [], start
    for length, pitch in pattern:
        if pitch is not None:
            out.append((now, length, pitch))
        now += length
    return out


def sounding_notes(messages, channel):
    """(seconds, message) in order -> notes (start, end, pitch, tempo, channel) of the voice."""
    held, notes, orphans = {}, [], {}
    for seconds, tempo, msg in messages:
        if msg.type not in ('note_on', 'note_off'):
            continue
        if channel is None and msg.channel == 9:
            continue
        if channel is not None and msg.channel != channel - 1:
            continue
        key = (msg.channel, msg.note)
        is_on = msg.type == 'note_on' and msg.velocity > 0
        if key in held:
            start, start_tempo = held.pop(key)
            if seconds > start:
                notes.append((start, seconds, msg.note, start_tempo, msg.channel))
        elif not is_on:
            orphans[key] = seconds
            continue
        if is_on:
            if orphans.pop(key, None) == seconds:
                continue  # the other half of a note of no length
            held[key] = (seconds, tempo)
    return notes


def top_voice(notes):
    changes = []
    for start, end, pitch, tempo, chan in notes:
        changes.append((start, 1, pitch, tempo, chan))
        changes.append((end, 0, pitch, tempo, chan))
    changes.sort(key=lambda c: (c[0], c[1]))
    sounding, voice, current, last_chan = {}, [], None, {}
    i = 0
    while i < len(changes):
        t = changes[i][0]
        struck = {}
        while i < len(changes) and changes[i][0] == t:
            _, on, pitch, tempo, chan = changes[i]
            if on:
                sounding[pitch] = sounding.get(pitch, 0) + 1
                struck.setdefault(pitch, set()).add(chan)
                last_chan[pitch] = chan
            elif sounding.get(pitch, 0) > 0:
                sounding[pitch] -= 1
            i += 1
        live = [p for p, n in sounding.items() if n > 0]
        top = max(live) if live else None
        restruck = current is not None and top == current[2] and current[3] in struck.get(top, ())
        if current and (current[2] != top or restruck):
            voice.append((current[0], t, current[2]))
            current = None
        if current is None and top is not None:
            current = (t, t, top, last_chan[top])
    return voice


def timed_messages(mid):
    """Every message with its time in seconds and the tempo then, as mido plays the file."""
    out, now, tempo = [], 0.0, 500000
    for msg in mid:  # mido merges the tracks and applies the tempo map itself
        now += msg.time
        if msg.type == 'set_tempo':
            tempo = msg.tempo
        out.append((now, tempo, msg))
    return out


def smpte_messages(mid, ticks_per_second):
    """SMPTE time, which mido's own clock does not know: its ticks over the frame clock."""
    out, ticks = [], 0
    for msg in mido.merge_tracks(mid.tracks):
        ticks += msg.time
        out.append((ticks / ticks_per_second, 500000, msg))
    return out


def write(out, name, mid, messages, track=None, channel=None, smpte=False):
    path = out / (name + '.mid')
    mid.save(str(path))
    back = mido.MidiFile(str(path))  # the expectations come from the file as read back
    if messages is None:
        messages = timed_messages(back)
    elif callable(messages):
        messages = messages(back)
    voice = top_voice(sounding_notes(messages, channel))
    with open(out / (name + '.expected'), 'w') as f:
        f.write('choice %s %s\n' % (track or '-', channel or '-'))
        for start, end, pitch in voice:
            f.write('note %.9f %.9f %d %.9f\n' % (start, end, pitch, 0.014))


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    tune = [(E, 60), (E, 62), (Q, 64), (E, None), (Q + E, 67), (E // 2, 69), (E // 2, 71),
            (Q * 2, 72), (E, 71), (E, 69), (Q, None), (Q * 4, 67), (E // 4, 65), (E // 4, 64),
            (E // 2, 62), (Q + Q // 2, 60)]

    # Format 0, notes ended by note-on with velocity 0 (running status throughout).
    mid = mido.MidiFile(type=0, ticks_per_beat=PPQ)
    track = track_of(melody(tune), note_off_as_on=True)
    track.insert(0, mido.MetaMessage('set_tempo', tempo=500000, time=0))
    mid.tracks.append(track)
    write(out, 'format0', mid, None)

    # Format 1 with a tempo map, a melody and a held bass under it, whose
    # notes come through where the melody rests.
    tempos = [(0, 500000), (8 * Q, 400000), (16 * Q, 750000), (20 * Q, 300000)]
    lead = [(E, 72), (E, 74), (E, 76), (E, None)] * 8 + [(Q, 79), (Q, None)] * 6
    bass = [(0 + 4 * Q * i, 4 * Q, 48 + (i % 3) * 2) for i in range(8)]
    mid = mido.MidiFile(type=1, ticks_per_beat=PPQ)
    mid.tracks.append(tempo_track(tempos))
    mid.tracks.append(track_of(melody(lead)))
    mid.tracks.append(track_of(bass, channel=1))
    write(out, 'format1_tempo_map', mid, None)
    # The bass alone, chosen by its track: mido plays the tempo track and that one.
    only_bass = mido.MidiFile(type=1, ticks_per_beat=PPQ)
    only_bass.tracks.append(tempo_track(tempos))
    only_bass.tracks.append(mido.MidiTrack())
    only_bass.tracks.append(track_of(bass, channel=1))
    write(out, 'format1_track3', mid, timed_messages(read_back(out, 'bass_alone', only_bass)),
          track=3)

    # Chords and overlaps on one channel, a note struck again on another.
    chords = [(0, Q, 60), (0, Q, 64), (0, Q, 67),            # a chord: its top
              (Q, 2 * Q, 55), (Q, E, 71), (Q + E, E, 69),  # a low note uncovered
              (3 * Q, Q, 62), (3 * Q + E, Q, 65),            # a higher one overlaps
              (5 * Q, Q, 64)]
    mid = mido.MidiFile(type=1, ticks_per_beat=PPQ)
    mid.tracks.append(tempo_track([(0, 600000)]))
    mid.tracks.append(track_of(chords))
    mid.tracks.append(track_of([(5 * Q + E, E, 64)], channel=2))
    write(out, 'overlaps', mid, None)

    # A drum track above the melody: left out, unless its channel is chosen.
    drums = [(E * i, E // 2, 81 + i % 2) for i in range(16)]
    mid = mido.MidiFile(type=1, ticks_per_beat=PPQ)
    mid.tracks.append(track_of(melody(tune[:8])))
    mid.tracks.append(track_of(drums, channel=9))
    write(out, 'drums', mid, None)
    write(out, 'drums_channel10', mid, None, channel=10)

    # A long melody at a tempo the song's tempos do not meet exactly (0.46 s
    # a quarter): every onset must still be within its sixty-fourth, so
    # nothing may add up over 600 notes.
    rhythm = [E, E // 2, E // 2, Q, E + E // 2, E // 2, E, Q * 2]
    long_tune = [(rhythm[i % len(rhythm)], 55 + (i * 7) % 24) for i in range(600)]
    mid = mido.MidiFile(type=0, ticks_per_beat=PPQ)
    track = track_of(melody(long_tune))
    track.insert(0, mido.MetaMessage('set_tempo', tempo=460000, time=0))
    mid.tracks.append(track)
    write(out, 'long', mid, None)

    # SMPTE time: 25 frames of 40 ticks a second, so a tick is a millisecond.
    # mido keeps the division as a signed 16-bit number: -25 in the high byte.
    smpte = -25 * 256 + 40
    mid = mido.MidiFile(type=0, ticks_per_beat=smpte)
    mid.tracks.append(track_of(melody([(250, 60), (250, 64), (500, 67), (250, None), (125, 72),
                                       (125, 71), (1000, 69)])))
    write(out, 'smpte', mid, lambda back: smpte_messages(back, 1000.0), smpte=True)

    # Triplets of eighths, quarters and sixteenths among plain notes, at 100
    # quarter notes a minute.
    T8, T4, T16 = Q // 3, 2 * Q // 3, Q // 6
    triplets = ([(T8, 60 + i % 5) for i in range(12)] + [(T4, 67), (T4, 65), (T4, 64)] +
                [(T16, 72 - i % 3) for i in range(12)] + [(E, 60), (T8, 62), (T8, 64), (T8, 65)])
    mid = mido.MidiFile(type=0, ticks_per_beat=PPQ)
    track = track_of(melody(triplets * 6))
    track.insert(0, mido.MetaMessage('set_tempo', tempo=600000, time=0))
    mid.tracks.append(track)
    write(out, 'triplets', mid, None)

    # A tempo map that slows a little every beat (a ritardando), then jumps.
    steps = [(Q * i, 500000 + 12000 * i) for i in range(24)] + [(Q * 24, 350000)]
    rit = [(E, 64 + (i * 5) % 12) for i in range(64)]
    mid = mido.MidiFile(type=1, ticks_per_beat=PPQ)
    mid.tracks.append(tempo_track(steps))
    mid.tracks.append(track_of(melody(rit)))
    write(out, 'ritardando', mid, None)

    # Long notes: whole notes at 40 a minute (6 s each), a closing fermata
    # of 8 s, and a rest of 7 s between.
    mid = mido.MidiFile(type=0, ticks_per_beat=PPQ)
    track = track_of(melody([(4 * Q, 67), (4 * Q, 64), (Q, None), (Q, 62), (Q, 60), (Q * 5, None),
                             (Q, 59), (Q * 16 // 3, 60)]))
    track.insert(0, mido.MetaMessage('set_tempo', tempo=1500000, time=0))
    mid.tracks.append(track)
    write(out, 'long_notes', mid, None)

    # Grace notes of no length written note-off first, as a notation library
    # writes them, before notes of the melody: they sound not at all, and
    # the melody under them is kept whole.
    mid = mido.MidiFile(type=0, ticks_per_beat=PPQ)
    track = mido.MidiTrack()
    track.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
    tune_notes = [(Q, 62), (Q, 64), (E, 65), (E, 67), (Q, 69), (2 * Q, 67)]
    for i, (length, pitch) in enumerate(tune_notes * 4):
        if i % 2 == 1:
            grace = 74 + i % 3
            track.append(mido.Message('note_off', note=grace, velocity=0, time=0))
            track.append(mido.Message('note_on', note=grace, velocity=80, time=0))
        track.append(mido.Message('note_on', note=pitch, velocity=90, time=0))
        track.append(mido.Message('note_off', note=pitch, velocity=0, time=length))
    mid.tracks.append(track)
    write(out, 'grace_notes', mid, None)

    # The held note of the top voice struck again in unison by another voice
    # (another track and channel): one note still; struck again by its own
    # voice: two.
    mid = mido.MidiFile(type=1, ticks_per_beat=PPQ)
    mid.tracks.append(tempo_track([(0, 550000)]))
    mid.tracks.append(track_of([(0, 4 * Q, 72), (4 * Q, Q, 71), (5 * Q, 2 * Q, 72),
                                (7 * Q, Q, 72)]))
    mid.tracks.append(track_of([(Q, Q, 72), (3 * Q, 3 * Q, 60), (5 * Q + E, 3 * Q, 72)],
                               channel=1))
    write(out, 'unison', mid, None)

    # A rag: syncopated sixteenths tied across the beat, detached notes
    # (sounding half their time) and fast repeats of one pitch.
    S = Q // 4
    rag = [(S, 67), (2 * S, 70), (S, 67), (2 * S, 72), (2 * S, 70), (3 * S, 67), (S, 65),
           (2 * S, 64), (2 * S, 62)] * 8
    rag_notes = melody(rag)
    detached = [(start, length // 2, pitch) for start, length, pitch in
                melody([(E, 60 + i % 7) for i in range(16)], start=rag_notes[-1][0] + 2 * S)]
    repeats_at = detached[-1][0] + E
    repeats = [(repeats_at + (Q // 8) * i, Q // 8, 76) for i in range(24)]
    mid = mido.MidiFile(type=0, ticks_per_beat=PPQ)
    track = track_of(rag_notes + detached + repeats)
    track.insert(0, mido.MetaMessage('set_tempo', tempo=300000, time=0))
    mid.tracks.append(track)
    write(out, 'rag', mid, None)


def read_back(out, name, mid):
    path = out / (name + '.mid')
    mid.save(str(path))
    return mido.MidiFile(str(path))


if __name__ == '__main__':
    main()
