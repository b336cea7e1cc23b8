// Untextured sprites: the vertex colour.
precision mediump float;

varying lowp vec4 DestinationColor;

uniform sampler2D Texture;

void main() {
  gl_FragColor = DestinationColor;
}
