// Sprites: positions in screen pixels (y down) onto the frame buffer.
attribute vec4 position;
attribute vec4 color;
attribute vec2 TexCoordIn;

uniform float width;
uniform float height;

varying lowp vec4 DestinationColor;
varying mediump vec2 TexCoordOut;

void main() {
  DestinationColor = color;
  TexCoordOut = TexCoordIn;
  gl_Position = vec4(position.x / width * 2.0 - 1.0, 1.0 - position.y / height * 2.0, 0.0, 1.0);
}
