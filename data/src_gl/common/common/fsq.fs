#version 110
// Full-screen quad: the frame texture as it is.
uniform sampler2D tex;
varying vec2 v_TexCoord;

void main()
{
    gl_FragColor = texture2D(tex, v_TexCoord);
}
