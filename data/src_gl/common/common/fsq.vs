#version 110
// Full-screen quad: positions in clip space, texture coordinates passed on.
attribute vec3 in_Position;
attribute vec2 in_TexCoord;
varying vec2 v_TexCoord;

void main()
{
    v_TexCoord = in_TexCoord;
    gl_Position = vec4(in_Position, 1.0);
}
