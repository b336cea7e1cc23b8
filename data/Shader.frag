// Sprites: the texture tinted by the vertex colour.
precision mediump float;

varying lowp vec4 DestinationColor;
varying mediump vec2 TexCoordOut;

uniform sampler2D Texture;

void main() {
  gl_FragColor = texture2D(Texture, TexCoordOut) * DestinationColor;
}
