<?xml version="1.0" encoding="UTF-8"?>
<!-- The installation document of a package, from the <package> that the
     dictionary item @READXML of F.BUILD.CONTROL makes of the record. Every
     text goes out escaped: package texts never become markup. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"
              doctype-public="-//W3C//DTD HTML 4.01//EN" doctype-system="http://www.w3.org/TR/html4/strict.dtd"/>
  <xsl:template match="/package">
    <html>
      <head>
        <meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/>
        <title>Installation of <xsl:value-of select="mnemonic"/></title>
      </head>
      <body>
        <h1>Installation of <xsl:value-of select="mnemonic"/></h1>
        <table>
          <tr><th>Description</th>
            <td><xsl:for-each select="description"><p><xsl:value-of select="."/></p></xsl:for-each></td></tr>
          <tr><th>Product</th><td><xsl:value-of select="product"/></td></tr>
          <tr><th>Action</th><td><xsl:value-of select="action"/></td></tr>
        </table>
        <h2>Programs</h2>
        <ul>
          <xsl:for-each select="program">
            <li><xsl:value-of select="@file"/>: <xsl:value-of select="."/></li>
          </xsl:for-each>
        </ul>
        <h2>Data-library definitions</h2>
        <ul>
          <xsl:for-each select="dldefine">
            <li><xsl:value-of select="."/> (<xsl:value-of select="@company"/>)</li>
          </xsl:for-each>
        </ul>
        <h2>Before installing</h2>
        <xsl:for-each select="preinstall"><p><xsl:value-of select="."/></p></xsl:for-each>
        <h2>After installing</h2>
        <xsl:for-each select="postinstall"><p><xsl:value-of select="."/></p></xsl:for-each>
        <h2>Further requirements</h2>
        <xsl:for-each select="requirement"><p><xsl:value-of select="."/></p></xsl:for-each>
        <h2>Saved</h2>
        <ul>
          <xsl:for-each select="saved">
            <li><xsl:value-of select="."/>, release <xsl:value-of select="@version"/>, by <xsl:value-of select="@user"/></li>
          </xsl:for-each>
        </ul>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
