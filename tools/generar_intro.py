#!/usr/bin/env python3
"""Synthesises the launcher's intro track, UI/intro.wav: a calm 9.6-second loop.

Four bars at 100 bpm (Cmaj7, Am7, Fmaj7, G6): a soft pad, a plucked arpeggio in eighth notes and
a bass note per bar. Every sound is written modulo the loop's length, so the tail of the last bar
rings on into the first and the loop has no seam. Deterministic: running it again gives the same
bytes. Usage: tools/generar_intro.py [output path, default UI/intro.wav]
"""
import math
import struct
import sys
import wave
from pathlib import Path

TASA = 22050
BPM = 100
TIEMPO = 60.0 / BPM          # one beat, seconds
COMPAS = 4 * TIEMPO          # one bar
ACORDES = [                  # MIDI notes, low to high
    [48, 55, 59, 64, 67],    # Cmaj7
    [45, 52, 55, 60, 64],    # Am7
    [41, 48, 52, 57, 60],    # Fmaj7
    [43, 50, 55, 59, 64],    # G6
]
DURACION = COMPAS * len(ACORDES)
N = int(round(DURACION * TASA))


def hz(nota):
    return 440.0 * 2 ** ((nota - 69) / 12)


def sumar(buffer, inicio, muestras):
    """Adds samples starting at a time in seconds, wrapping around the loop."""
    base = int(round(inicio * TASA))
    for i, v in enumerate(muestras):
        buffer[(base + i) % N] += v


def pad(frecuencias, duracion, volumen):
    """A warm sustained chord: sines with a little second harmonic, slow raised-cosine swells."""
    n = int(duracion * TASA)
    subida = int(0.6 * TASA)
    salida = []
    for i in range(n):
        t = i / TASA
        if i < subida:
            env = 0.5 - 0.5 * math.cos(math.pi * i / subida)
        elif i > n - subida:
            env = 0.5 - 0.5 * math.cos(math.pi * (n - i) / subida)
        else:
            env = 1.0
        v = 0.0
        for k, f in enumerate(frecuencias):
            vibrato = 1.0 + 0.002 * math.sin(2 * math.pi * (4.5 + 0.3 * k) * t)
            fase = 2 * math.pi * f * vibrato * t
            v += math.sin(fase) + 0.18 * math.sin(2 * fase)
        salida.append(volumen * env * v / len(frecuencias))
    return salida


def pulsada(frecuencia, duracion, volumen):
    """A plucked note: quick attack, exponential decay, harmonics that fade faster."""
    n = int(duracion * TASA)
    ataque = int(0.006 * TASA)
    salida = []
    for i in range(n):
        t = i / TASA
        env = (i / ataque if i < ataque else 1.0) * math.exp(-3.2 * t)
        fase = 2 * math.pi * frecuencia * t
        v = (math.sin(fase) + 0.35 * math.exp(-6 * t) * math.sin(2 * fase)
             + 0.12 * math.exp(-9 * t) * math.sin(3 * fase))
        salida.append(volumen * env * v)
    return salida


def main():
    destino = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "UI" / "intro.wav"
    buffer = [0.0] * N
    for c, acorde in enumerate(ACORDES):
        inicio = c * COMPAS
        # The pad starts a little early and ends a little late so neighbouring chords cross-fade.
        sumar(buffer, inicio - 0.3, pad([hz(n) for n in acorde[1:]], COMPAS + 0.6, 0.30))
        sumar(buffer, inicio, pulsada(hz(acorde[0] - 12), COMPAS, 0.35))
        arpegio = acorde[1:] + [acorde[2] + 12, acorde[3] + 12, acorde[4] + 12]
        patron = [0, 1, 2, 3, 5, 4, 3, 2]
        for paso, indice in enumerate(patron):
            nota = arpegio[indice % len(arpegio)] + 12
            sumar(buffer, inicio + paso * TIEMPO / 2, pulsada(hz(nota), 1.6, 0.16))
    pico = max(abs(v) for v in buffer)
    escala = 0.7 * 32767 / pico
    datos = b"".join(struct.pack("<h", int(round(v * escala))) for v in buffer)
    destino.parent.mkdir(parents=True, exist_ok=True)
    with wave.open(str(destino), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(TASA)
        w.writeframes(datos)
    print(f"{destino}: {DURACION:.1f} s, {len(datos) + 44} bytes")


if __name__ == "__main__":
    main()
