// The post-pass: the frame texture over the whole screen, upright.
// A replacement fragment shader reads the texture at TexCoordOut.
attribute vec4 position;
attribute vec4 color;
attribute vec2 TexCoordIn;

uniform float width;
uniform float height;
uniform float flipAmt;

varying mediump vec2 TexCoordOut;

void main() {
  // The frame texture's first row is the bottom of the picture; flipAmt -1
  // turns the picture half a turn (the other landscape orientation).
  TexCoordOut = vec2(0.5) + (TexCoordIn - vec2(0.5)) * vec2(flipAmt, -flipAmt);
  gl_Position = vec4(position.x / width * 2.0 - 1.0, 1.0 - position.y / height * 2.0, 0.0, 1.0);
}
