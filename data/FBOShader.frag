// The post-pass: the frame as it is.
precision mediump float;

varying mediump vec2 TexCoordOut;

uniform sampler2D Texture;
uniform float t;

void main() {
  gl_FragColor = texture2D(Texture, TexCoordOut);
}
